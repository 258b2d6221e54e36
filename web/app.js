// The translator's page: the entries of a script beside a field for each
// translation, every byte count live. The work itself (the scan, the
// decoder, the encoders, the translation file and the insertion) is done
// by the library in the Worker; this file shows it and keeps the typing.
// Texts from files only ever reach the page as textContent and values.
'use strict';

(() => {
  const t = QuarlenI18n.t;
  const $ = (id) => document.getElementById(id);
  const ROW_HEIGHT = 96;  // the least height of a row (.row in style.css)
  // The library's tables (the Worker's tables()): its formats and code
  // pages, which the selects offer, and the bits of a field's problems.
  let tables = { formats: [], codepages: [], problemFlags: {} };
  let FLAGS = {};
  // The largest files the page opens, in bytes (docs/web.md tells how they
  // were found); window.quarlenLimits, set before the page starts, may
  // lower them, as the tests do.
  const MiB = 1024 * 1024;
  const limits = { script: 64 * MiB, translation: 32 * MiB, ...(window.quarlenLimits || {}) };

  // For the benchmark and the tests: when things happened.
  const times = (window.quarlenTimes = {});

  // ---- the Worker ----------------------------------------------------------

  let worker = null;
  let nextId = 1;
  const waiting = new Map();
  let workerReady;

  function startWorker() {
    const source = `(${quarlenWorkerMain.toString()})()`;
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    worker = new Worker(url);
    workerReady = new Promise((resolve, reject) => {
      waiting.set(0, { resolve, reject });
      worker.onerror = (e) => {
        reject(new Error(e.message || 'worker error'));
        status(t('workerFailed', e.message || ''));
      };
    });
    worker.onmessage = (event) => {
      // How far a command over a game has come (game_worker.js).
      if (event.data.progress) {
        document.dispatchEvent(new CustomEvent('quarlen-progress', { detail: event.data.progress }));
        return;
      }
      const { id, ok, value, error } = event.data;
      const w = waiting.get(id);
      if (!w) return;
      waiting.delete(id);
      if (ok) w.resolve(value); else w.reject(new Error(error));
    };
  }

  // Calls the library in the Worker; `transfer` lists buffers given away.
  async function call(op, args, transfer, staged = false) {
    await workerReady;
    const id = nextId++;
    return new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      worker.postMessage({ id, op, args, staged }, transfer || []);
    });
  }

  // A call that takes all translations as its last two arguments. A large
  // work is first staged in the Worker a part at a time (about 256 K
  // characters, each part its own task), so that no task of the page
  // copies all of it; one such call at a time, so that parts never mix.
  const PART_UNITS = 262144;
  let withTranslations = Promise.resolve();
  function callWith(op, args, texts, names) {
    const run = async () => {
      let units = 0;
      for (let i = 0; i < texts.length && units <= PART_UNITS; ++i) {
        units += (texts[i] ? texts[i].length : 0) + (names[i] ? names[i].length : 0);
      }
      if (units <= PART_UNITS) return call(op, [...args, texts, names]);
      // The translations as they are now: typing goes on while they cross.
      texts = texts.slice();
      names = names.slice();
      for (let from = 0; from < texts.length || from === 0;) {
        let to = from, size = 0;
        while (to < texts.length && (to === from || size < PART_UNITS)) {
          size += (texts[to] ? texts[to].length : 0) + (names[to] ? names[to].length : 0);
          ++to;
        }
        await call('stage', [from, texts.slice(from, to), names.slice(from, to)]);
        if (to >= texts.length) break;
        from = to;
      }
      return call(op, args, undefined, true);
    };
    const result = withTranslations.then(run, run);
    withTranslations = result.catch(() => {});
    return result;
  }

  // Reads a translation file in the Worker; its edits come back a part at
  // a time.
  async function readTranslation(data, format) {
    const head = await call('readInParts', [data, format], [data.buffer]);
    const edits = [];
    while (edits.length < head.count) {
      const part = await call('editsPart', [edits.length, PART_UNITS]);
      for (const e of part) edits.push(e);
    }
    return { edits, problems: head.problems, reviews: head.reviews };
  }

  // ---- the open script -----------------------------------------------------

  let cat = null;           // the catalogue the library made of the script
  let scriptName = '';
  let texts = [];           // translation of each entry's text, or null
  let names = [];           // translation of each entry's speaker name, or null
  let bytes = new Int32Array(0);  // measured bytes, text and name per entry; -1 none
  let flags = new Uint8Array(0);  // FLAGS per entry
  let marks = new Map();    // entry -> [[isName, code point, index], ...]
  let overs = new Map();    // slot (as in bytes) -> the library's words for a field over its room
  let carries = new Map();  // entry -> per format (as tables.formats), what it cannot carry, once asked
  let carriesAsked = new Map();  // entry -> the [text, name] whose carries are on the way
  let refusedEntries = new Set();  // entries of the last refused insertion
  let translated = 0;
  let refCache = null;      // every reference text as a string, made for searching
  let readOnly = true;      // the fields take no typing: another tab holds the work
  let touched = new Set();  // entries changed in this tab since the script opened
  let offered = null;       // the kept work offered back, neither restored nor discarded
  const history = new QuarlenHistory();  // undo and redo, entry by entry
  let reviews = new Map();  // entry -> { previous, previousLabel }: kept for review

  const label = (i) => QuarlenCatalogue.label(cat, i);
  const refText = (i) => QuarlenCatalogue.text(cat, i);
  const refSpeaker = (i) => QuarlenCatalogue.speaker(cat, i);
  const hasSpeaker = (i) => QuarlenCatalogue.hasSpeaker(cat, i);
  const kindOf = (i) => QuarlenCatalogue.kind(cat, i);
  const isTranslated = (i) => texts[i] != null || names[i] != null;
  const codepage = () => Number($('codepage').value);
  const baseName = () => scriptName.replace(/\.[^.]*$/, '') || 'script';

  function status(message) { $('status').textContent = message; }

  // Resolves in a task of its own, letting the page paint and take input;
  // taskStarted is when that task began.
  let taskStarted = 0;
  const nextTask = () => new Promise((resolve) => setTimeout(() => {
    taskStarted = performance.now();
    resolve();
  }, 0));

  // Calls each(k) for k in [0, n), in tasks of about 20 ms each, and
  // shown(done) after each task but the last; resolves to false, having
  // stopped, where stopped() says so between two tasks.
  async function eachInParts(n, each, shown = () => {}, stopped = () => false) {
    for (let k = 0; k < n;) {
      const started = performance.now();
      do each(k++); while (k < n && (k & 1023 || performance.now() - started < 20));
      if (k < n) {
        shown(k);
        await nextTask();
        if (stopped()) return false;
      }
    }
    return true;
  }

  // ---- rows ----------------------------------------------------------------

  function el(tag, className, parent) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (parent) parent.appendChild(e);
    return e;
  }

  let rowsMade = 0;

  function makeRow() {
    const row = el('div', 'row');
    row.setAttribute('role', 'listitem');
    const head = el('div', 'head', row);
    el('span', 'label', head);
    el('span', 'kind', head);
    const ref = el('div', 'ref', row);
    el('span', 'ref-speaker', ref);
    el('span', 'ref-text', ref);
    const edit = el('div', 'edit', row);
    const nameLine = el('div', 'name-line', edit);
    const name = el('input', 'name-field', nameLine);
    name.type = 'text';
    name.spellcheck = false;
    const nameCount = el('span', 'count name-count', nameLine);
    const textLine = el('div', 'text-line', edit);
    const text = el('textarea', 'text-field', textLine);
    text.rows = 1;
    text.spellcheck = false;
    const textCount = el('span', 'count text-count', textLine);
    // The translation with its control characters and line breaks as marks,
    // where it holds any: the field shows them as nothing, or one line.
    el('div', 'shown-text', edit).hidden = true;
    const marks = el('div', 'marks', edit);
    // A translation kept for review: its mark, the earlier reference, and
    // the button that clears the mark.
    const review = el('div', 'review', edit);
    el('span', 'review-text', review);
    const accept = el('button', 'accept', review);
    accept.type = 'button';
    // A screen reader reads each field's count and marks after its name.
    const id = `row${++rowsMade}`;
    nameCount.id = `${id}-name-count`;
    textCount.id = `${id}-text-count`;
    marks.id = `${id}-marks`;
    name.setAttribute('aria-describedby', `${nameCount.id} ${marks.id}`);
    text.setAttribute('aria-describedby', `${textCount.id} ${marks.id}`);
    return row;
  }

  function fillRow(row, i) {
    const lab = label(i);
    row.querySelector('.label').textContent = lab;
    row.querySelector('.kind').textContent = t(`kind${kindOf(i)}`);
    const speaker = refSpeaker(i);
    QuarlenMarks.show(row.querySelector('.ref-speaker'), speaker, true);
    const ref = refText(i);
    const refEl = row.querySelector('.ref-text');
    QuarlenMarks.show(refEl, ref, true);
    refEl.title = ref;
    const nameLine = row.querySelector('.name-line');
    nameLine.hidden = !hasSpeaker(i);
    const name = row.querySelector('.name-field');
    name.setAttribute('aria-label', `${lab} name`);
    name.placeholder = speaker.replace(/^\[|\]$/g, '');
    if (name.value !== (names[i] ?? '')) name.value = names[i] ?? '';
    name.readOnly = readOnly;
    const text = row.querySelector('.text-field');
    text.setAttribute('aria-label', lab);
    text.placeholder = ref.length > 200 ? ref.slice(0, 200) : ref;
    if (text.value !== (texts[i] ?? '')) text.value = texts[i] ?? '';
    text.readOnly = readOnly;
    // Fitted by fitRows with the other rows; an empty field is one line.
    text.style.height = text.value === '' ? '' : 'auto';
    showReview(row, i);
    showCounts(row, i);
  }

  // The mark of review of entry `i` in its row, or none.
  function showReview(row, i) {
    const r = reviews.get(i);
    const box = row.querySelector('.review');
    box.hidden = !r;
    row.classList.toggle('for-review', !!r);
    if (!r) return;
    QuarlenMarks.show(box.querySelector('.review-text'), t('reviewMark', r.previousLabel, r.previous), false);
    const accept = box.querySelector('.accept');
    accept.textContent = t('accept', label(i));
    accept.disabled = readOnly;
  }

  // Clears the mark of review of entry `i`: its translation goes in.
  async function acceptReview(i) {
    if (readOnly || !reviews.has(i)) return;
    reviews.delete(i);
    keep(i);
    await call('clearReview', [i]);
    const row = rows.rowOf(i);
    if (row) {
      showReview(row, i);
      row.querySelector('.text-field').focus();
    }
    status(t('accepted', label(i)));
    changed();
  }

  // A text field as high as its text. (CSS field-sizing would do it, but
  // in chromium it makes laying out rows of long texts several times
  // slower.)
  function fitField(field) {
    if (!field.classList.contains('text-field')) return;
    field.style.height = field.value === '' ? '' : 'auto';
    if (field.value !== '') field.style.height = `${field.scrollHeight + 2}px`;
  }

  // fitField for the text fields of these rows just filled: all read, then
  // all written, so that the page is laid out once.
  function fitRows(filled) {
    const fields = filled.map((row) => row.querySelector('.text-field')).filter((f) => f.value !== '');
    const heights = fields.map((f) => f.scrollHeight);
    fields.forEach((f, k) => { f.style.height = `${heights[k] + 2}px`; });
  }

  // The height a row is expected to take before it is shown: a line of the
  // reference holds about 48 characters and one of the field about 40.
  function estimateRow(i) {
    const ref = cat.textOffsets[i + 1] - cat.textOffsets[i];
    const own = texts[i] ? texts[i].length : 0;
    const lines = Math.max(Math.ceil(ref / 48) - 2, Math.ceil(own / 40) - 1, 0);
    return ROW_HEIGHT + 20 * lines;
  }

  function countText(n, budget, isSet) {
    if (budget < 0) return t('noRoom');
    return isSet ? t('bytes', n, budget) : t('budgetOnly', budget);
  }

  // The byte counts and the marks of entry `i` in its row.
  function showCounts(row, i) {
    const f = flags[i];
    const shown = row.querySelector('.shown-text');
    const name = hasSpeaker(i) && QuarlenMarks.has(names[i]) ? `${names[i]}: ` : '';
    shown.hidden = !name && !QuarlenMarks.has(texts[i]);
    if (!shown.hidden) QuarlenMarks.show(shown, name + (texts[i] ?? ''), false);
    const textCount = row.querySelector('.text-count');
    textCount.textContent = countText(bytes[2 * i], cat.budgets[2 * i], texts[i] != null);
    textCount.classList.toggle('over', (f & FLAGS.textOver) !== 0);
    row.querySelector('.text-field').classList.toggle('over', (f & (FLAGS.textOver | FLAGS.textBad | FLAGS.marker)) !== 0);
    if (hasSpeaker(i)) {
      const nameCount = row.querySelector('.name-count');
      nameCount.textContent = countText(bytes[2 * i + 1], cat.budgets[2 * i + 1], names[i] != null);
      nameCount.classList.toggle('over', (f & FLAGS.nameOver) !== 0);
      row.querySelector('.name-field').classList.toggle('over', (f & (FLAGS.nameOver | FLAGS.nameBad)) !== 0);
    }
    const cp = tables.codepages[codepage()]?.name ?? '';
    const parts = [];
    for (const isName of [true, false]) {
      const slot = 2 * i + (isName ? 1 : 0);
      const words = overs.get(slot);
      if (words) parts.push(`${isName ? t('name') + ': ' : ''}${t('over', words, bytes[slot], cat.budgets[slot])}`);
    }
    for (const [isName, c, index] of marks.get(i) || []) {
      const hex = c.toString(16).toUpperCase().padStart(4, '0');
      const shown = c >= 0x20 && !(c >= 0x7f && c < 0xa0) ? ` '${String.fromCodePoint(c)}'` : '';
      parts.push(`${isName ? t('name') + ': ' : ''}U+${hex}${shown}, ${t('character', index + 1)}: ${t('noCode', cp)}`);
    }
    if (f & FLAGS.marker) parts.push(t('marker'));
    // What the chosen format cannot carry, as saving it refuses it, and
    // the formats that can: asked of the library for the rows shown.
    if (isTranslated(i) && !carries.has(i)) checkCarries(i);
    const problems = carries.get(i);
    const chosen = tables.formats.findIndex((f) => f.key === $('format').value);
    if (problems && chosen >= 0 && problems[chosen].length) {
      const others = tables.formats.filter((_, k) => problems[k].length === 0).map((f) => f.extension);
      for (const p of problems[chosen]) parts.push(t('cannotCarry', p.message, others));
    }
    const m = row.querySelector('.marks');
    m.textContent = parts.join(' · ');
    row.classList.toggle('problem', f !== 0);
  }

  const rows = new QuarlenRows($('list'), $('rows'), ROW_HEIGHT, makeRow, fillRow, estimateRow, fitRows);

  function refreshRow(i) {
    const row = rows.rowOf(i);
    if (row) showCounts(row, i);
  }

  // ---- view: filters, search, progress -------------------------------------

  // The open script as search.js takes a script.
  const openScriptView = () => QuarlenCatalogue.script(cat, (i) => texts[i], (i) => names[i], (i) => reviews.has(i));
  const searchFilters = () => ({ speaker: $('speaker-filter').value, review: $('review-filter').value });

  // The entries the filters and the search keep, looked through a part at
  // a time (eachInParts); null when stopped() says so between two parts.
  async function computeView(stopped) {
    const filter = $('filter').value;
    const query = $('search').value.trim().toLowerCase();
    const n = cat.count;
    const filters = searchFilters();
    const script = openScriptView();
    const narrowed = filters.speaker !== '' || filters.review !== 'any';
    if (filter === 'all' && !query && !narrowed) return QuarlenRows.all(n);
    // Each reference text becomes a string as a search first reaches it.
    if (query && !refCache) refCache = new Array(n);
    const cache = refCache;
    const keep = [];
    const done = await eachInParts(n, (i) => {
      if (filter === 'untranslated' && isTranslated(i)) return;
      if (filter === 'problems' && flags[i] === 0 && !refusedEntries.has(i)) return;
      if (narrowed && !QuarlenSearch.keeps(script, i, filters)) return;
      if (query) {
        if (cache[i] === undefined) cache[i] = (refSpeaker(i) + refText(i)).toLowerCase();
        if (!cache[i].includes(query) &&
            !(texts[i] && texts[i].toLowerCase().includes(query)) &&
            !(names[i] && names[i].toLowerCase().includes(query)) &&
            !label(i).toLowerCase().includes(query)) return;
      }
      keep.push(i);
    }, undefined, stopped);
    return done ? Int32Array.from(keep) : null;
  }

  // Shows the view of the filters and the search, from the top or where
  // the list stands (`keepScroll`). On a large script the view is found
  // and its heights summed a part at a time, the page answering between
  // them; a view asked for meanwhile (a search typed on, a script opened)
  // stops this one, and the promise resolves to false.
  let viewsAsked = 0;
  async function showView(keepScroll) {
    const asked = ++viewsAsked, c = cat;
    const stopped = () => asked !== viewsAsked || cat !== c;
    // The next step in this task only if this task has taken little time
    // for the view yet.
    const began = performance.now();
    const breathe = async () => {
      if (performance.now() - Math.max(taskStarted, began) > 5) await nextTask();
      return !stopped();
    };
    const view = await computeView(stopped);
    if (!view || !(await breathe())) return false;
    if (!(await rows.sumInParts(view, nextTask, stopped)) || !(await breathe())) return false;
    rows.setView(view, keepScroll);
    return true;
  }

  async function applyView() {
    if (!cat) return;
    if (await showView(false)) times.view = performance.now();
  }

  function showProgress() {
    const n = cat ? cat.count : 0;
    $('progress').max = Math.max(1, n);
    $('progress').value = translated;
    $('progress-text').textContent = t('progress', translated, n);
  }

  // ---- typing --------------------------------------------------------------

  // The problem flags that belong to the name field, or to the text field.
  const fieldFlags = (isName) =>
    (isName ? FLAGS.nameOver | FLAGS.nameBad : FLAGS.textOver | FLAGS.textBad | FLAGS.marker);

  // Measures what the field of entry `i` holds now and shows it.
  function measure(i, isName) {
    const value = isName ? names[i] : texts[i];
    const slot = 2 * i + (isName ? 1 : 0);
    checkCarries(i);
    if (value == null) {
      bytes[slot] = -1;
      overs.delete(slot);
      flags[i] &= ~fieldFlags(isName);
      setMarks(i, isName, []);
      refreshRow(i);
      return Promise.resolve();
    }
    const cp = codepage();
    return call('measure', [i, isName, cp, value]).then((m) => {
      if ((isName ? names[i] : texts[i]) !== value || codepage() !== cp) return;
      bytes[slot] = m.bytes;
      if (m.over) overs.set(slot, m.over); else overs.delete(slot);
      flags[i] = (flags[i] & ~fieldFlags(isName)) | m.flags;
      setMarks(i, isName, m.bad);
      refreshRow(i);
      times.measured = performance.now();
      times.measuredValue = value;
    });
  }

  // Asks the library what each format cannot carry of entry `i` as it
  // is now, and shows it.
  function checkCarries(i) {
    const text = texts[i], name = names[i];
    carries.delete(i);
    if (text == null && name == null) return;
    const asked = carriesAsked.get(i);
    if (asked && asked[0] === text && asked[1] === name) return;
    carriesAsked.set(i, [text, name]);
    const own = cat;
    call('carries', [i, text, name]).then((problems) => {
      if (cat !== own || texts[i] !== text || names[i] !== name) return;
      carriesAsked.delete(i);
      carries.set(i, problems);
      refreshRow(i);
    });
  }

  function setMarks(i, isName, bad) {
    const kept = (marks.get(i) || []).filter((m) => m[0] !== isName);
    for (const [c, k] of bad) kept.push([isName, c, k]);
    if (kept.length) marks.set(i, kept); else marks.delete(i);
  }

  function onInput(event) {
    const field = event.target;
    const row = field.closest('.row');
    if (!row || !cat) return;
    const i = Number(row.dataset.entry);
    const isName = field.classList.contains('name-field');
    if (!isName && !field.classList.contains('text-field')) return;
    if (readOnly) { fillRow(row, i); return; }
    setValue(i, isName, field.value === '' ? null : field.value, 'typed');
  }

  // Gives field `isName` of entry `i` a new value (null: untranslated):
  // `step` is 'typed' or 'command' for the entry's history to take it as
  // a step, null for a step of that history undone or redone.
  function setValue(i, isName, value, step) {
    const was = isTranslated(i);
    if (step) history.record(i, isName, isName ? names[i] : texts[i], value, step === 'typed');
    if (isName) names[i] = value; else texts[i] = value;
    const row = rows.rowOf(i);
    const field = row && row.querySelector(isName ? '.name-field' : '.text-field');
    if (field && field.value !== (value ?? '')) field.value = value ?? '';
    if (field) fitField(field);
    translated += (isTranslated(i) ? 1 : 0) - (was ? 1 : 0);
    times.input = performance.now();
    measure(i, isName);
    showProgress();
    touched.add(i);
    keep(i);
    changed();
    // Typing while the kept work is still offered: it is restored under
    // what this tab changed, so that neither is lost and what is kept is
    // what the tab shows.
    if (offered) restore(offered, false);
  }

  // Tells the page on a whole game (game.js) that the fields changed.
  const changed = () => document.dispatchEvent(new CustomEvent('quarlen-changed'));
  // Undoes (or redoes) the last step of the entry of the focused field,
  // and puts the focus in the field it changed.
  function undoStep(field, again) {
    const i = Number(field.closest('.row').dataset.entry);
    if (readOnly) return;
    const step = again ? history.redo(i) : history.undo(i);
    if (!step) return;
    setValue(i, step.isName, step.value, null);
    focusEntry(i, step.isName);
  }

  // Moves the focus to the text field of entry `i`, scrolling to it. The
  // list puts the row in sight; the browser's own scrolling to the field
  // would go the list's scale's times too far on a long script.
  function focusEntry(i, isName) {
    const row = rows.reveal(i);
    if (!row) return false;
    const field = row.querySelector(isName && hasSpeaker(i) ? '.name-field' : '.text-field');
    field.focus({ preventScroll: true });
    return true;
  }

  function currentEntry() {
    const row = document.activeElement && document.activeElement.closest
      ? document.activeElement.closest('.row') : null;
    if (row) return Number(row.dataset.entry);
    return rows.view.length ? rows.view[rows.topPosition()] - 1 : -1;
  }

  // Focuses the first untranslated entry of the view, or the first entry.
  function focusFirstUntranslated() {
    const view = rows.view;
    if (!view.length) return;
    let at = 0;
    while (at < view.length && isTranslated(view[at])) ++at;
    focusEntry(view[at < view.length ? at : 0], false);
  }

  // Copies the reference of the focused field's entry into it, as typed.
  function copyReference(field) {
    const i = Number(field.closest('.row').dataset.entry);
    const isName = field.classList.contains('name-field');
    if (readOnly) return;
    setValue(i, isName, isName ? refSpeaker(i).replace(/^\[|\]$/g, '') : refText(i), 'command');
  }

  function nextUntranslated() {
    if (!cat) return;
    const view = rows.view;
    const start = currentEntry();
    let from = 0;
    while (from < view.length && view[from] <= start) ++from;
    // In a game, past the script's last one the next script's.
    const game = window.quarlenGame;
    if (game && game.open() && !view.slice(from).some((i) => !isTranslated(i)) && game.nextUntranslated()) return;
    for (let k = 0; k < view.length; ++k) {
      const i = view[(from + k) % view.length];
      if (!isTranslated(i)) { focusEntry(i, false); return; }
    }
  }

  function onKeyDown(event) {
    if (event.altKey && (event.key === 'n' || event.key === 'N')) {
      event.preventDefault();
      nextUntranslated();
      return;
    }
    const ctrl = event.ctrlKey || event.metaKey;
    if (ctrl && !event.altKey && !event.shiftKey && (event.key === 's' || event.key === 'S')) {
      // The translation, not the page, is what a translator saves.
      event.preventDefault();
      if (cat) saveTranslation();
      return;
    }
    if (ctrl && event.shiftKey && !event.altKey && (event.key === 'f' || event.key === 'F')) {
      event.preventDefault();
      if (cat) fillIdentical();
      return;
    }
    const field = event.target;
    const inRow = field.closest && field.closest('#rows .row');
    if (!inRow || !cat) return;
    const isField = field.classList.contains('text-field') || field.classList.contains('name-field');
    if (event.altKey && event.key === 'Insert' && isField) {
      event.preventDefault();
      copyReference(field);
      return;
    }
    // Undo and redo: the entry's own history, not the field's.
    const key = event.key.toLowerCase();
    if (isField && ctrl && !event.altKey && (key === 'z' || (key === 'y' && !event.shiftKey))) {
      event.preventDefault();
      undoStep(field, key === 'y' || event.shiftKey);
      return;
    }
    // Keys that go to another entry: by how many positions in the view.
    const at = rows.positionOf(Number(inRow.dataset.entry));
    const move = QuarlenRows.MOVES[event.key];
    const paging = event.key === 'PageDown' || event.key === 'PageUp';
    let to = -1;
    if (event.key === 'Enter' && field.classList.contains('text-field') && !ctrl && !event.altKey) {
      // A translation stands on one line: Enter goes on to the next entry.
      event.preventDefault();
      if (at + 1 < rows.view.length) to = at + 1;
    } else if (move && !event.altKey && !event.shiftKey && ctrl !== paging) {
      // In a field the arrows and Home/End go to another entry with Ctrl,
      // PageUp/PageDown without it.
      to = rows.moved(at, move);
    }
    if (to < 0 || at < 0) return;
    event.preventDefault();
    if (to !== at) focusEntry(rows.view[to], field.classList.contains('name-field'));
  }

  // ---- filling identical lines ---------------------------------------------

  // The field whose translation "Fill identical lines" puts into the
  // entries that lack it: { i, isName, hasText }, the field focused last,
  // and whether it held a translation then.
  let fillFrom = null;
  let fillAsked = 0;

  // The entries of the open script with the text (`isName`: the speaker)
  // of entry `i`, as `quarlen fill` matches them, that lack a translation
  // and are not kept for review; with the hash of their key.
  async function identicalHere(i, isName) {
    const found = await call('identical', [i, isName]);
    const values = isName ? names : texts;
    return { hash: found.hash, entries: Array.from(found.entries).filter((j) => values[j] == null && !reviews.has(j)) };
  }

  // Names the button after what the field of entry `i` would fill: its
  // identical lines (a speaker's name: the speaker's records) here and,
  // in a game, in its other scripts. A translation kept for review fills
  // nothing, as `quarlen fill` takes none from it.
  async function offerFillIdentical(i, isName) {
    const asked = ++fillAsked;
    const button = $('fill-identical');
    const hasText = cat != null && i >= 0 && (isName ? names[i] : texts[i]) != null && !reviews.has(i);
    fillFrom = cat && i >= 0 ? { i, isName, hasText } : null;
    if (!fillFrom || readOnly || !hasText) {
      button.disabled = true;
      button.textContent = t('fillIdentical', null, isName);
      return;
    }
    const c = cat;
    const here = await identicalHere(i, isName);
    const game = window.quarlenGame;
    const elsewhere = game && game.open() ? await game.identical(here.hash) : 0;
    if (asked !== fillAsked || cat !== c) return;
    const n = here.entries.length + elsewhere;
    button.disabled = n === 0;
    button.textContent = t('fillIdentical', n, isName, isName ? refSpeaker(i).replace(/^\[|\]$/g, '') : '');
  }

  // Puts the translation of the field named by fillFrom into every entry
  // that has its text (or speaker) and lacks it, where it fits, each a
  // step of its entry's history; in a game, `quarlen fill` then puts it
  // into the other scripts' files.
  async function fillIdentical() {
    if (!fillFrom || !cat || readOnly) return;
    const { i, isName } = fillFrom;
    const text = isName ? names[i] : texts[i];
    if (text == null || reviews.has(i)) return;
    const c = cat;
    const here = await identicalHere(i, isName);
    const fit = await call('fitting', [codepage(), here.entries, isName, text]);
    if (cat !== c) return;
    let filled = 0;
    for (const j of fit.fit) {
      if ((isName ? names[j] : texts[j]) != null) continue;
      setValue(j, isName, text, 'command');
      ++filled;
    }
    let left = fit.noRoom + fit.noCode;
    const game = window.quarlenGame;
    let elsewhere = null;
    if (game && game.open()) {
      elsewhere = await game.fillGiven(i, isName, text);
      // The fill counts what this script leaves too.
      if (elsewhere) left = elsewhere.left;
    }
    status(t('filledIdentical', filled, elsewhere, left));
    await offerFillIdentical(i, isName);
  }

  // ---- the work kept in the browser ----------------------------------------

  const kept = new QuarlenKeptWork(
    (i) => (isTranslated(i) ? { text: texts[i], name: names[i], review: reviews.get(i) } : null),
    () => ({ name: scriptName, translated }));
  kept.onKept = () => { times.kept = performance.now(); };
  const keep = (i) => kept.keep(i);
  const flushKept = () => kept.flush();

  const hide = (id) => { $(id).hidden = true; };

  // The fields take typing or not; the rows show it at once.
  function setReadOnly(value) {
    readOnly = value;
    if (cat) rows.setView(rows.view, true);
  }

  // Says (and announces) that another tab holds this script's work, or
  // nothing.
  function showHeld(held) { $('held').textContent = held ? t('held') : ''; }

  // This tab now holds the work of the open script: what is kept for it
  // is offered back, or the rescue of a restore that stopped the page.
  async function offerKeptWork() {
    hide('restore');
    offered = null;
    const key = kept.key;
    // What a tab closed or hidden left out of the store goes into it first.
    await kept.fold();
    if (kept.key !== key) return;
    if (QuarlenKeptWork.failedRestores().some((f) => f.key === key)) {
      setReadOnly(true);
      offerRescue(key, scriptName);
      return;
    }
    const work = await kept.load();
    if (kept.key !== key) return;
    if (!work) { startKeeping(); return; }
    offered = work;
    const when = new Date(work.savedAt).toLocaleString(QuarlenI18n.language);
    $('restore-text').textContent = t('restoreOffer', when, work.entries.length);
    $('restore').hidden = false;
    $('restore-yes').onclick = () => restore(work, true);
    $('restore-no').onclick = async () => {
      offered = null;
      hide('restore');
      if (await kept.discard()) status(t('discarded'));
      startKeeping();
    };
  }

  // From now on what the tab shows is what is kept: all of it is written.
  async function startKeeping() {
    kept.writable = true;
    const key = kept.key;
    const all = [];
    await eachInParts(texts.length, (i) => { if (isTranslated(i)) all.push(i); });
    await nextTask();
    if (kept.key !== key) return;
    await keepInParts(all);
    await nextTask();
    if (kept.key === key) flushKept();
  }

  // kept.keepAll on many entries of the open script, a part at a time,
  // in tasks of some 20 ms.
  async function keepInParts(indices) {
    const key = kept.key;
    for (let k = 0; k < indices.length && kept.key === key;) {
      const started = performance.now();
      do {
        kept.keepAll(indices.slice(k, k + 4096));
        k += 4096;
      } while (k < indices.length && performance.now() - started < 20);
      if (k < indices.length) await nextTask();
    }
  }

  // Puts the kept entries into the fields: over what the tab shows
  // (`over`), or only where this tab changed nothing.
  async function restore(work, over) {
    offered = null;
    hide('restore');
    const key = kept.key;
    QuarlenKeptWork.markRestoring(key, scriptName);
    let n = 0;
    const entries = work.entries;
    await eachInParts(entries.length, (k) => {
      const e = entries[k];
      if (e.index >= cat.count || (!over && touched.has(e.index))) return;
      texts[e.index] = e.text ?? null;
      names[e.index] = e.name ?? null;
      history.forget(e.index);
      // Kept for review: the mark comes back with it.
      if (e.review) {
        reviews.set(e.index, e.review);
        call('setReview', [e.index, texts[e.index], names[e.index], e.review.previous || null, e.review.previousLabel]);
      } else if (reviews.delete(e.index)) {
        call('clearReview', [e.index]);
      }
      ++n;
    }, (done) => status(t('restoring', Math.floor((100 * done) / entries.length))));
    await nextTask();
    await remeasure();
    if (n) changed();
    QuarlenKeptWork.clearRestoring(key);
    if (kept.key !== key) return;
    await startKeeping();
    status(t(over ? 'restored' : 'restoredUnder', n));
    times.restored = performance.now();
  }

  // ---- work whose restore stopped the page ---------------------------------

  let rescueKey = '';

  function offerRescue(key, name) {
    rescueKey = key;
    $('rescue-text').textContent = t('rescueOffer', name);
    $('rescue').hidden = false;
  }

  // The kept work as a file: with its script open, the translation file
  // the library composes (the text format, or JSON where that cannot
  // carry a text); without it, the entries as they are kept. Either way
  // an entry kept for review keeps its mark and its earlier reference.
  async function downloadRescue() {
    const key = rescueKey;
    const work = await kept.load(key);
    if (!work) { status(t('nothingKept')); return; }
    const stem = (work.name || 'script').replace(/\.[^.]*$/, '') || 'script';
    if (cat && key === kept.key) {
      const keptTexts = new Array(cat.count).fill(null);
      const keptNames = new Array(cat.count).fill(null);
      const keptReviews = new Map();
      for (const e of work.entries) {
        if (e.index >= cat.count) continue;
        keptTexts[e.index] = e.text ?? null;
        keptNames[e.index] = e.name ?? null;
        if (e.review) keptReviews.set(e.index, e.review);
      }
      // The Worker writes the marks it holds: the kept ones stand in for
      // the page's while the file is composed, and the page's (none while
      // it offers the rescue, read-only) are given back after.
      await markForReview(reviews, keptReviews, keptTexts, keptNames);
      let file = null, format = '';
      try {
        for (format of tables.rescueFormats) {
          file = await callWith('compose', [format], keptTexts, keptNames);
          if (file.ok) break;
        }
      } finally {
        await markForReview(keptReviews, reviews, texts, names);
      }
      if (file.ok) {
        const name = `${stem}_kept.${format}`;
        download(file.bytes, name, 'application/octet-stream');
        status(t('savedTranslation', name));
        return;
      }
    }
    const entries = work.entries.map((e) => ({ index: e.index, text: e.text ?? null, name: e.name ?? null,
                                               ...(e.review ? { review: e.review } : {}) }));
    const name = `${stem}_kept_entries.json`;
    download(JSON.stringify({ script: work.name || '', savedAt: new Date(work.savedAt).toISOString(), entries }, null, 1),
             name, 'application/json');
    status(t('savedTranslation', name));
  }

  // Gives the Worker the marks of review `to` (entry -> { previous,
  // previousLabel }, of these texts and names) in place of `from`.
  async function markForReview(from, to, markedTexts, markedNames) {
    const calls = [];
    for (const i of from.keys()) if (!to.has(i)) calls.push(call('clearReview', [i]));
    for (const [i, r] of to) {
      calls.push(call('setReview', [i, markedTexts[i], markedNames[i], r.previous || null, r.previousLabel]));
    }
    await Promise.all(calls);
  }

  async function discardRescue() {
    const key = rescueKey;
    if (!(await kept.discardUnheld(key))) { status(t('notDiscarded')); return; }
    QuarlenKeptWork.clearRestoring(key);
    hide('rescue');
    rescueKey = '';
    status(t('discarded'));
    if (cat && key === kept.key && kept.holding) {
      setReadOnly(false);
      startKeeping();
    }
  }

  // At the start: a restore that did not finish, of work no tab holds.
  async function findFailedRestore() {
    for (const f of QuarlenKeptWork.failedRestores()) {
      if (!(await QuarlenKeptWork.isHeld(f.key))) { offerRescue(f.key, f.name); return; }
    }
  }

  // Another tab let the open script's work go: this one takes it over.
  function tookOver() {
    showHeld(false);
    setReadOnly(false);
    document.body.dataset.work = 'held';
    status(t('tookOver'));
    offerKeptWork();
  }

  // A file larger than the page handles is refused before it is read.
  function tooLarge(file, limit) {
    if (file.size <= limit) return false;
    status(t('tooLarge', file.name, file.size, limit));
    return true;
  }

  // ---- files ---------------------------------------------------------------

  function download(data, name, type) {
    const url = URL.createObjectURL(new Blob([data], { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // The extensions of the translation files the library reads, without
  // their dots (the Worker's formats(), once it answers), and the format
  // (its key) a file's extension names.
  let formats = [];
  const extension = (file) => (/\.([^.]*)$/.exec(file.name) || ['', ''])[1].toLowerCase();
  const looksLikeTranslation = (file) => formats.includes(extension(file));
  const formatOf = (file) =>
    tables.formats.find((f) => f.extensions.includes(`.${extension(file)}`))?.key;

  async function openFiles(files) {
    files = Array.from(files);
    if (files.length === 0) return;
    // A zip, or several scripts at once: a whole game (game.js).
    if (window.quarlenGame && (await window.quarlenGame.takes(files))) return;
    let script = files.find((f) => !looksLikeTranslation(f));
    const translation = files.find((f) => f !== script && looksLikeTranslation(f));
    if (!script && translation) {
      if (!cat) { status(t('notTranslationOf')); return; }
      await openTranslation(translation);
      return;
    }
    await openScript(script);
    if (translation) await openTranslation(translation);
  }

  async function openScript(file) {
    times.chosen = performance.now();
    if (tooLarge(file, limits.script)) return;
    await flushKept();
    status(t('opening', file.name));
    const data = new Uint8Array(await file.arrayBuffer());
    times.read = performance.now();
    let c;
    try {
      c = await call('open', [data, file.name], [data.buffer]);
      times.opened = performance.now();
    } catch (e) {
      status(t('failed', e.message));
      return;
    }
    await kept.use('');
    cat = c;
    scriptName = file.name;
    readOnly = true;
    touched = new Set();
    history.clear();
    offerFillIdentical(-1, false);
    offered = null;
    hide('restore');
    showHeld(false);
    delete document.body.dataset.work;
    texts = new Array(cat.count).fill(null);
    names = new Array(cat.count).fill(null);
    bytes = new Int32Array(2 * cat.count).fill(-1);
    flags = new Uint8Array(cat.count);
    marks = new Map();
    overs = new Map();
    carries = new Map();
    carriesAsked = new Map();
    refusedEntries = new Set();
    refCache = null;
    translated = 0;
    closeProblems();
    $('drop-hint').hidden = true;
    $('list').hidden = false;
    const speakerFilter = $('speaker-filter');
    while (speakerFilter.options.length > 1) speakerFilter.remove(1);
    speakerFilter.value = '';
    delete speakerFilter.dataset.made;
    reviews = new Map();
    for (const id of ['open-translation-button', 'save-translation', 'download-script', 'next-untranslated',
                      'replace-all']) {
      $(id).disabled = false;
    }
    // With millions of entries, making the state above, summing the rows'
    // heights and laying out the first rows take some tens of ms each: each
    // is done in tasks of its own.
    await nextTask();
    if (cat !== c) return;
    await showView(false);
    if (cat !== c) return;
    showProgress();
    // A file with no record of any kind may be anything but a script.
    status(t('opened', scriptName, cat.count) + (cat.records === 0 ? t('notScript') : ''));
    // The rows are painted after this frame.
    requestAnimationFrame(() => setTimeout(() => { times.firstRows = performance.now(); }, 0));
    const hash = await call('hash', []);
    call('prepare', []);
    const key = quarlenWorkKey(hash);
    times.workKey = key;
    if (await kept.use(key, tookOver)) {
      setReadOnly(false);
      document.body.dataset.work = 'held';
      await offerKeptWork();
    } else {
      showHeld(true);
      document.body.dataset.work = 'read-only';
    }
    if (cat === c) focusFirstUntranslated();
  }

  // Measures every translation again (after reading a file, restoring the
  // kept work or changing the code page) and shows the rows anew.
  async function remeasure() {
    const all = await callWith('measureAll', [codepage()], texts, names);
    bytes = all.bytes;
    flags = all.flags;
    overs = new Map();
    const words = all.overWords.split('\n');
    await eachInParts(all.overSlots.length, (k) => overs.set(all.overSlots[k], words[k]));
    carries = new Map();
    marks = new Map();
    const bad = all.bad;
    await eachInParts(bad.length / 4, (k) => {
      const i = bad[4 * k];
      if (!marks.has(i)) marks.set(i, []);
      marks.get(i).push([bad[4 * k + 1] === 1, bad[4 * k + 2], bad[4 * k + 3]]);
    });
    let n = 0;
    await eachInParts(cat.count, (i) => { if (isTranslated(i)) ++n; });
    translated = n;
    showProgress();
    // As on opening: the view, its heights and its rows, in tasks apart.
    await showView(true);
    await nextTask();
  }

  async function openTranslation(file) {
    const format = formatOf(file);
    if (!format) {
      status(t('noFormat', file.name, formats.map((f) => `.${f}`).join(' ')));
      return;
    }
    if (tooLarge(file, limits.translation)) return;
    if (readOnly) { status(t('held')); return; }
    const data = new Uint8Array(await file.arrayBuffer());
    status(t('reading', file.name));
    const read = await readTranslation(data, format);
    // Each step below takes tasks of its own.
    await nextTask();
    reviews = new Map();
    const taken = read.edits.concat(read.reviews);
    await eachInParts(taken.length, (k) => {
      const e = taken[k];
      texts[e.entry] = e.text;
      names[e.entry] = e.name;
      touched.add(e.entry);
      history.forget(e.entry);
    });
    await nextTask();
    for (const r of read.reviews) reviews.set(r.entry, { previous: r.previous, previousLabel: r.previousLabel });
    await keepInParts(taken.map((e) => e.entry));
    await nextTask();
    await remeasure();
    flushKept();
    await nextTask();
    status(t('readTranslation', file.name, read.edits.length));
    if (read.problems.length) showProblems(read.problems, t('readProblemsTitle', read.problems.length));
    else closeProblems();
    focusFirstUntranslated();
  }

  // Lists problems, each a link to the field of its entry where it has
  // one. Only those in sight are in the page (rows.js), so that however
  // many there are they show at once; the keys go through all of them.
  let problemsShown = [];
  const PROBLEM_HEIGHT = 20;
  const problemRows = new QuarlenRows($('problem-view'), $('problem-list'), PROBLEM_HEIGHT,
                                      () => el('li'), fillProblem);

  function showProblems(problems, title) {
    $('problems-title').textContent = title;
    problemsShown = problems;
    $('problems').hidden = false;
    problemRows.forget();
    problemRows.setView(QuarlenRows.all(problems.length));
  }

  function closeProblems() {
    hide('problems');
    problemsShown = [];
    problemRows.setView(new Int32Array(0));
  }

  // A file not made: its problems listed, the refusal announced, and the
  // focus on the list, where the translator goes on from.
  function refused(problems, title) {
    showProblems(problems, title);
    status(title);
    $('problem-list').focus();
  }

  // The entry problem `p` is about, or -1.
  function problemEntry(p) {
    const number = parseInt(p.label, 10);
    return cat && number >= 1 && number <= cat.count ? number - 1 : -1;
  }

  // Shows problem `k` in item `li`, with its place among them all.
  function fillProblem(li, k) {
    const p = problemsShown[k];
    li.setAttribute('aria-posinset', k + 1);
    li.setAttribute('aria-setsize', problemsShown.length);
    li.textContent = '';
    if (problemEntry(p) >= 0) {
      li.removeAttribute('tabindex');
      const a = el('a', '', li);
      a.href = '#';
      a.textContent = p.text;
    } else {
      li.tabIndex = -1;  // reached by the keys though it leads nowhere
      li.textContent = p.text;
    }
  }

  // A problem's link: the field of its entry, shown by every filter if
  // the view leaves it out.
  function goToProblem(event) {
    const a = event.target.closest && event.target.closest('a');
    const li = a && problemRows.rowAround(a);
    if (!li) return;
    event.preventDefault();
    const p = problemsShown[Number(li.dataset.entry)];
    goTo(problemEntry(p), /\bname\b/.test(p.message));
  }

  // The arrows, PageUp/PageDown and Home/End go from problem to problem,
  // and from the list itself to the first (or with End the last).
  function problemKey(event) {
    const move = QuarlenRows.MOVES[event.key];
    if (!move || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const li = problemRows.rowAround(event.target);
    const to = li ? problemRows.moved(Number(li.dataset.entry), move)
      : problemRows.moved(0, move === 'last' ? 'last' : 'first');
    if (to < 0) return;
    event.preventDefault();
    const item = problemRows.reveal(to);
    if (item) (item.querySelector('a') || item).focus({ preventScroll: true });
  }

  // The speakers of the open script, offered by the speaker filter; made
  // when it is first used, not while the script opens.
  function offerSpeakers() {
    const select = $('speaker-filter');
    if (!cat || select.dataset.made === 'true') return;
    select.dataset.made = 'true';
    for (const s of QuarlenSearch.speakers(openScriptView())) {
      const option = el('option', '', select);
      option.value = s;
      option.textContent = s.replace(/^\[|\]$/g, '');
    }
  }

  // Replaces `find` by `by` in every translation of the open script that
  // `filters` keep, where it fits its budget, each a step of its entry's
  // history: { made, refused }, the count made and the problems of those
  // not made (null when the script changed meanwhile).
  async function replaceInOpen(find, by, filters) {
    if (!cat || readOnly) return { made: 0, refused: [] };
    const c = cat, cp = codepage();
    const result = await QuarlenSearch.replaceIn(openScriptView(), find, by, filters,
                                                 (items) => call('measureEach', [cp, items]));
    if (cat !== c) return null;
    for (const r of result.made) setValue(r.entry, r.isName, r.after, 'command');
    const refusedOnes = result.refused.map((r) => {
      const lab = label(r.entry) + (r.isName ? ' name' : '');
      const message = notReplacedWords(r.isName, r.over, r.bytes, cat.budgets[2 * r.entry + (r.isName ? 1 : 0)]);
      return { line: 0, label: lab, message, text: `${lab}: ${message}` };
    });
    return { made: result.made.length, refused: refusedOnes };
  }

  // Why a replacement was not made, in the library's words for how far
  // over its budget it is.
  const notReplacedWords = (isName, over, n, budget) =>
    t('notReplaced', isName, over ? t('over', over, n, budget) : t('noRoom'));

  // Replaces the text to find by its replacement in every translation the
  // filters keep, where it fits its budget; the others are listed.
  async function replaceAll() {
    const result = await replaceInOpen($('replace-find').value, $('replace-by').value, searchFilters());
    if (!result || !cat || readOnly) return;
    status(t('replaced', result.made, result.refused.length));
    if (result.refused.length) showProblems(result.refused, t('notReplacedTitle', result.refused.length));
  }

  // Shows entry `i` (its name field when `isName`), the filters cleared
  // when they hide it, and puts the focus in its field.
  async function goTo(i, isName) {
    if (!cat || i < 0 || i >= cat.count) return false;
    if (rows.positionOf(i) < 0) {
      $('filter').value = 'all';
      $('search').value = '';
      $('speaker-filter').value = '';
      $('review-filter').value = 'any';
      const c = cat;
      await applyView();
      if (cat !== c) return false;
    }
    return focusEntry(i, isName);
  }

  async function saveTranslation() {
    const format = $('format').value;
    const file = await callWith('compose', [format], texts, names);
    if (!file.ok) {
      refused(file.problems, t('saveProblemsTitle', file.problems.length));
      return;
    }
    const name = `${baseName()}.${format}`;
    download(file.bytes, name, 'application/octet-stream');
    // The file opened, edited in place; where it could not be, say so.
    status(file.made === 'anew' ? t('savedTranslationAnew', name, file.why) : t('savedTranslation', name));
  }

  async function downloadScript() {
    times.insertStart = performance.now();
    const result = await callWith('insert', [codepage()], texts, names);
    if (!result.ok) {
      refusedEntries = new Set();
      for (const p of result.problems) {
        const number = parseInt(p.label, 10);
        if (number >= 1) refusedEntries.add(number - 1);
      }
      // Kept texts that stay in code page 932 are listed after the problems.
      refused(result.problems.concat(result.warnings), t('problemsTitle', result.problems.length));
      return;
    }
    refusedEntries = new Set();
    if (result.warnings.length) showProblems(result.warnings, t('warningsTitle', result.warnings.length));
    else closeProblems();
    const name = `${baseName()}_new.s`;
    download(result.script, name, 'application/octet-stream');
    times.insertEnd = performance.now();
    status(t('savedScript', name, result.changed));
  }

  // ---- wiring --------------------------------------------------------------

  function wire() {
    $('open-script-button').addEventListener('click', () => $('open-script').click());
    $('open-translation-button').addEventListener('click', () => $('open-translation').click());
    $('open-script').addEventListener('change', (e) => { openFiles(e.target.files); e.target.value = ''; });
    $('open-translation').addEventListener('change', (e) => {
      if (e.target.files[0]) openTranslation(e.target.files[0]);
      e.target.value = '';
    });
    $('save-translation').addEventListener('click', saveTranslation);
    $('download-script').addEventListener('click', downloadScript);
    $('next-untranslated').addEventListener('click', nextUntranslated);
    $('close-problems').addEventListener('click', () => {
      closeProblems();
      // The focus, which was on the button, goes back to the list.
      if (cat) $('list').focus();
    });
    $('problem-list').addEventListener('click', goToProblem);
    $('problem-list').addEventListener('keydown', problemKey);
    $('rescue-download').addEventListener('click', downloadRescue);
    $('rescue-discard').addEventListener('click', discardRescue);
    $('codepage').addEventListener('change', () => { if (cat) remeasure(); });
    $('format').addEventListener('change', () => { if (cat) rows.setView(rows.view, true); });
    $('filter').addEventListener('change', applyView);
    $('speaker-filter').addEventListener('focus', offerSpeakers);
    $('speaker-filter').addEventListener('change', applyView);
    $('review-filter').addEventListener('change', applyView);
    $('replace-all').addEventListener('click', replaceAll);
    let searchTimer = 0;
    $('search').addEventListener('input', () => {
      clearTimeout(searchTimer);
      searchTimer = setTimeout(applyView, 150);
    });
    $('language').addEventListener('change', (e) => {
      QuarlenI18n.use(e.target.value);
      try { localStorage.setItem('quarlen-language', e.target.value); } catch (_) { /* none kept */ }
      if (cat) { rows.setView(rows.view, true); showProgress(); }
      if (fillFrom) offerFillIdentical(fillFrom.i, fillFrom.isName); else offerFillIdentical(-1, false);
      showHeld(document.body.dataset.work === 'read-only');
    });
    $('rows').addEventListener('input', onInput);
    // The button of identical lines follows the field focused, and whether
    // it holds a translation.
    const fieldAt = (target) => {
      const row = target.closest && target.closest('.row');
      const isName = target.classList.contains('name-field');
      return row && (isName || target.classList.contains('text-field')) ? { i: Number(row.dataset.entry), isName } : null;
    };
    $('rows').addEventListener('focusin', (e) => {
      const f = fieldAt(e.target);
      if (f) offerFillIdentical(f.i, f.isName);
    });
    $('rows').addEventListener('input', (e) => {
      const f = fieldAt(e.target);
      if (f && fillFrom && f.i === fillFrom.i && f.isName === fillFrom.isName &&
          (e.target.value !== '') !== fillFrom.hasText) offerFillIdentical(f.i, f.isName);
    });
    $('fill-identical').addEventListener('click', fillIdentical);
    $('rows').addEventListener('click', (event) => {
      const accept = event.target.closest && event.target.closest('.accept');
      if (accept) acceptReview(Number(accept.closest('.row').dataset.entry));
    });
    // The browser's own undo (from a menu) is the entry's history too.
    $('rows').addEventListener('beforeinput', (event) => {
      if (event.inputType !== 'historyUndo' && event.inputType !== 'historyRedo') return;
      event.preventDefault();
      undoStep(event.target, event.inputType === 'historyRedo');
    });
    document.addEventListener('keydown', onKeyDown);
    document.addEventListener('dragover', (e) => e.preventDefault());
    document.addEventListener('drop', (e) => {
      e.preventDefault();
      // A folder dropped is a game (game.js).
      if (window.quarlenGame && window.quarlenGame.dropped(e.dataTransfer)) return;
      if (e.dataTransfer && e.dataTransfer.files.length) openFiles(e.dataTransfer.files);
    });
    // The tab hidden or closed: what is not yet kept is kept at once.
    window.addEventListener('pagehide', () => kept.hidden());
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') kept.hidden();
    });
  }

  let language = null;
  try { language = localStorage.getItem('quarlen-language'); } catch (_) { /* none kept */ }
  language = language || QuarlenI18n.fromBrowser();
  $('language').value = language;
  QuarlenI18n.use(language);
  wire();
  showProgress();
  offerFillIdentical(-1, false);
  startWorker();
  // The selects offer the library's formats and code pages.
  const tablesShown = Promise.all([call('tables', []), call('formats', [])]).then(([got, list]) => {
    tables = got;
    FLAGS = got.problemFlags;
    formats = list;
    got.formats.forEach((f) => {
      const option = el('option', '', $('format'));
      option.value = f.key;
      QuarlenI18n.label(option, 'formatOption', f.label, f.extension);
    });
    got.codepages.forEach((c, k) => {
      const option = el('option', '', $('codepage'));
      option.value = String(k);
      option.textContent = c.name;
      option.title = c.label;
    });
  });
  // What the page on a whole game (game.js) asks of the one script's editor.
  window.quarlenEditor = {
    call,
    // Opens a script, or a translation file of it: `file` is a File or
    // { name, size, arrayBuffer() }, its name the script's path in the game.
    openScript, openTranslation,
    // The open script's translation file in `format` from the fields: the
    // file opened for it, when of that format, edited in place (see the
    // worker's compose).
    compose: (format) => callWith('compose', [format], texts, names),
    // The open script's name, or '' for none.
    scriptName: () => (cat ? scriptName : ''),
    showProblems, status, download,
    // Resolves once every change typed is kept in the browser.
    flushKept,
    // The translation formats' extensions, in the order the program looks
    // for them (the Worker's table, once it answers).
    formats: () => formats,
    // Search and replace across the game (game_find.js): the replacement
    // in the open script's fields, the words of one not made, and an
    // entry shown and focused.
    replaceInOpen, notReplacedWords, goTo,
    // Resolves in a task of its own.
    nextTask,
  };

  kept.open().then((ok) => { if (ok) findFailedRestore(); else status(t('noStorage')); });
  Promise.all([workerReady, tablesShown]).then(() => { document.body.dataset.ready = 'true'; });
})();
