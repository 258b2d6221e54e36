// The view: the rows of the open script, their counts, the filters and
// the search, the progress, and the focus moved from entry to entry.
'use strict';

// The view's calls over `page` (page_state.js), which it adds to (app.js).
function quarlenView(page) {
  const t = QuarlenI18n.t;
  const $ = (id) => document.getElementById(id);
  const { label, refText, refSpeaker, hasSpeaker, kindOf, isTranslated, nextTask, eachInParts, el, times } = page;

  // A row of one line (.row in style.css), each line more of its text, and
  // a line of marks or of review under its field.
  const ROW_HEIGHT = 39;
  const LINE_HEIGHT = 20;
  const NOTE_HEIGHT = 18;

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
    if (name.value !== (page.names[i] ?? '')) name.value = page.names[i] ?? '';
    name.readOnly = page.readOnly;
    const text = row.querySelector('.text-field');
    text.setAttribute('aria-label', lab);
    text.placeholder = ref.length > 200 ? ref.slice(0, 200) : ref;
    if (text.value !== (page.texts[i] ?? '')) text.value = page.texts[i] ?? '';
    text.readOnly = page.readOnly;
    // Fitted by fitRows with the other rows; an empty field is one line.
    text.style.height = text.value === '' ? '' : 'auto';
    showReview(row, i);
    showCounts(row, i);
  }

  // The mark of review of entry `i` in its row, or none.
  function showReview(row, i) {
    const r = page.reviews.get(i);
    const box = row.querySelector('.review');
    box.hidden = !r;
    row.classList.toggle('for-review', !!r);
    if (!r) return;
    // (A kept text weighed against a file that changed too: restore.js.)
    QuarlenMarks.show(box.querySelector('.review-text'),
                      r.file ? t('reviewFileMark', r.previous) : t('reviewMark', r.previousLabel, r.previous), false);
    const accept = box.querySelector('.accept');
    accept.textContent = t('accept', label(i));
    accept.disabled = page.readOnly;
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
  // reference holds about 48 characters and one of the field about 40; a
  // problem puts a line of marks under the field, a mark of review a line.
  function estimateRow(i) {
    const ref = page.cat.textOffsets[i + 1] - page.cat.textOffsets[i];
    const own = page.texts[i] ? page.texts[i].length : 0;
    const lines = Math.max(Math.ceil(ref / 48), Math.ceil(own / 40), 1);
    const notes = (page.flags[i] !== 0 || page.marks.has(i) ? 1 : 0) + (page.reviews.has(i) ? 1 : 0);
    return ROW_HEIGHT + LINE_HEIGHT * (lines - 1) + NOTE_HEIGHT * notes;
  }

  function countText(n, budget, isSet) {
    if (budget < 0) return t('noRoom');
    return isSet ? t('bytes', n, budget) : t('budgetOnly', budget);
  }

  // The byte counts of entry `i` in its row, and its problems (problems.js).
  function showCounts(row, i) {
    const f = page.flags[i];
    const shown = row.querySelector('.shown-text');
    const name = hasSpeaker(i) && QuarlenMarks.has(page.names[i]) ? `${page.names[i]}: ` : '';
    shown.hidden = !name && !QuarlenMarks.has(page.texts[i]);
    if (!shown.hidden) QuarlenMarks.show(shown, name + (page.texts[i] ?? ''), false);
    const textCount = row.querySelector('.text-count');
    textCount.textContent = countText(page.bytes[2 * i], page.cat.budgets[2 * i], page.texts[i] != null);
    textCount.classList.toggle('over', (f & page.FLAGS.textOver) !== 0);
    row.querySelector('.text-field').classList.toggle('over', (f & page.fieldFlags(false)) !== 0);
    if (hasSpeaker(i)) {
      const nameCount = row.querySelector('.name-count');
      nameCount.textContent = countText(page.bytes[2 * i + 1], page.cat.budgets[2 * i + 1], page.names[i] != null);
      nameCount.classList.toggle('over', (f & page.FLAGS.nameOver) !== 0);
      row.querySelector('.name-field').classList.toggle('over', (f & page.fieldFlags(true)) !== 0);
    }
    page.showMarks(row, i);
    if (page.boxView) page.boxView.fill(row, i);  // the box, terms and checks (box_view.js)
  }

  const rows = new QuarlenRows($('list'), $('rows'), ROW_HEIGHT, makeRow, fillRow, estimateRow, fitRows);
  // Rows made beyond the view each way: four of one line, enough for a
  // frame of scrolling, few enough that the rows in the page stay a
  // screenful and a little more.
  rows.overscan = 4 * ROW_HEIGHT;

  function refreshRow(i) {
    const row = rows.rowOf(i);
    if (row) showCounts(row, i);
  }

  // The open script as search.js takes a script.
  const openScriptView = () =>
    QuarlenCatalogue.script(page.cat, (i) => page.texts[i], (i) => page.names[i], (i) => page.reviews.has(i));
  const searchFilters = () => ({ speaker: $('speaker-filter').value, review: $('review-filter').value });

  // The entries the filters and the search keep, looked through a part at
  // a time (eachInParts); null when stopped() says so between two parts.
  async function computeView(stopped) {
    const filter = $('filter').value;
    const query = $('search').value.trim().toLowerCase();
    const n = page.cat.count;
    const filters = searchFilters();
    const script = openScriptView();
    const narrowed = filters.speaker !== '' || filters.review !== 'any';
    if (filter === 'all' && !query && !narrowed) return QuarlenRows.all(n);
    const byCheck = filter.startsWith('check:');  // a named check's filter (box_view.js)
    if (byCheck) await page.boxView.checksNow(true);
    // Each reference text becomes a string as a search first reaches it.
    if (query && !page.refCache) page.refCache = new Array(n);
    const cache = page.refCache;
    const keep = [];
    const done = await eachInParts(n, (i) => {
      if (filter === 'untranslated' && isTranslated(i)) return;
      if (filter === 'problems' && page.flags[i] === 0 && !page.refusedEntries.has(i)) return;
      if (byCheck && !page.boxView.keeps(filter, i)) return;
      if (narrowed && !QuarlenSearch.keeps(script, i, filters)) return;
      if (query) {
        if (cache[i] === undefined) cache[i] = (refSpeaker(i) + refText(i)).toLowerCase();
        if (!cache[i].includes(query) &&
            !(page.texts[i] && page.texts[i].toLowerCase().includes(query)) &&
            !(page.names[i] && page.names[i].toLowerCase().includes(query)) &&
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
    const asked = ++viewsAsked, c = page.cat;
    const stopped = () => asked !== viewsAsked || page.cat !== c;
    // The next step in this task only if this task has taken little time
    // for the view yet.
    const began = performance.now();
    const breathe = async () => {
      if (performance.now() - Math.max(page.taskStarted(), began) > 5) await nextTask();
      return !stopped();
    };
    const view = await computeView(stopped);
    if (!view || !(await breathe())) return false;
    if (!(await rows.sumInParts(view, nextTask, stopped)) || !(await breathe())) return false;
    rows.setView(view, keepScroll);
    return true;
  }

  async function applyView() {
    if (!page.cat) return;
    if (await showView(false)) times.view = performance.now();
  }

  function showProgress() {
    const n = page.cat ? page.cat.count : 0;
    $('progress').max = Math.max(1, n);
    $('progress').value = page.translated;
    $('progress-text').textContent = t('progress', page.translated, n);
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

  // The speakers of the open script, offered by the speaker filter; made
  // when it is first used, not while the script opens.
  function offerSpeakers() {
    const select = $('speaker-filter');
    if (!page.cat || select.dataset.made === 'true') return;
    select.dataset.made = 'true';
    for (const s of QuarlenSearch.speakers(openScriptView())) {
      const option = el('option', '', select);
      option.value = s;
      option.textContent = s.replace(/^\[|\]$/g, '');
    }
  }

  // Shows entry `i` (its name field when `isName`), the filters cleared
  // when they hide it, and puts the focus in its field.
  async function goTo(i, isName) {
    if (!page.cat || i < 0 || i >= page.cat.count) return false;
    if (rows.positionOf(i) < 0) {
      $('filter').value = 'all';
      $('search').value = '';
      $('speaker-filter').value = '';
      $('review-filter').value = 'any';
      const c = page.cat;
      await applyView();
      if (page.cat !== c) return false;
    }
    return focusEntry(i, isName);
  }

  return {
    rows, fillRow, showReview, fitField, refreshRow, openScriptView, searchFilters, showView, applyView, showProgress,
    focusEntry, currentEntry, focusFirstUntranslated, offerSpeakers, goTo,
  };
}
