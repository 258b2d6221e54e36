// Typing: the editor's fields and their byte counts, measured by the
// library as they change, their keys, undo, and the commands that fill
// them (identical lines, replace).
'use strict';

// The calls of typing over `page` (page_state.js), which it adds to (app.js).
function quarlenTyping(page) {
  const t = QuarlenI18n.t;
  const $ = (id) => document.getElementById(id);
  const {
    label, refText, refSpeaker, isTranslated, codepage, status, nextTask, eachInParts, changed, times, history,
  } = page;

  // Clears the mark of review of entry `i`: its translation goes in.
  async function acceptReview(i) {
    if (page.readOnly || !page.reviews.has(i)) return;
    page.reviews.delete(i);
    page.keep(i);
    await page.call('clearReview', [i]);
    const row = page.rows.rowOf(i);
    if (row) {
      page.showReview(row, i);
      row.querySelector('.text-field').focus();
    }
    status(t('accepted', label(i)));
    changed();
  }

  // Measures what the field of entry `i` holds now and shows it.
  function measure(i, isName) {
    const value = isName ? page.names[i] : page.texts[i];
    const slot = 2 * i + (isName ? 1 : 0);
    page.checkCarries(i);
    if (value == null) {
      page.bytes[slot] = -1;
      page.overs.delete(slot);
      page.flags[i] &= ~page.fieldFlags(isName);
      setMarks(i, isName, []);
      page.refreshRow(i);
      return Promise.resolve();
    }
    const cp = codepage();
    return page.call('measure', [i, isName, cp, value]).then((m) => {
      if ((isName ? page.names[i] : page.texts[i]) !== value || codepage() !== cp) return;
      page.bytes[slot] = m.bytes;
      if (m.over) page.overs.set(slot, m.over); else page.overs.delete(slot);
      page.flags[i] = (page.flags[i] & ~page.fieldFlags(isName)) | m.flags;
      setMarks(i, isName, m.bad);
      page.refreshRow(i);
      times.measured = performance.now();
      times.measuredValue = value;
    });
  }

  function setMarks(i, isName, bad) {
    const kept = (page.marks.get(i) || []).filter((m) => m[0] !== isName);
    for (const [c, k] of bad) kept.push([isName, c, k]);
    if (kept.length) page.marks.set(i, kept); else page.marks.delete(i);
  }

  function onInput(event) {
    const field = event.target;
    const row = field.closest('.row');
    if (!row || !page.cat) return;
    const i = Number(row.dataset.entry);
    const isName = field.classList.contains('name-field');
    if (!isName && !field.classList.contains('text-field')) return;
    if (page.readOnly) { page.fillRow(row, i); return; }
    setValue(i, isName, field.value === '' ? null : field.value, 'typed');
  }

  // Gives field `isName` of entry `i` a new value (null: untranslated):
  // `step` is 'typed' or 'command' for the entry's history to take it as
  // a step, null for a step of that history undone or redone.
  function setValue(i, isName, value, step) {
    const was = isTranslated(i);
    if (step) history.record(i, isName, isName ? page.names[i] : page.texts[i], value, step === 'typed');
    if (isName) page.names[i] = value; else page.texts[i] = value;
    const row = page.rows.rowOf(i);
    const field = row && row.querySelector(isName ? '.name-field' : '.text-field');
    if (field && field.value !== (value ?? '')) field.value = value ?? '';
    if (field) page.fitField(field);
    page.translated += (isTranslated(i) ? 1 : 0) - (was ? 1 : 0);
    times.input = performance.now();
    measure(i, isName);
    page.showProgress();
    page.touched.add(i);
    page.keep(i);
    changed();
    // Typing while the kept work is still offered: it is restored under
    // what this tab changed, so that neither is lost and what is kept is
    // what the tab shows.
    if (page.offered) page.restore(page.offered, false);
  }

  // Undoes (or redoes) the last step of the entry of the focused field,
  // and puts the focus in the field it changed.
  function undoStep(field, again) {
    const i = Number(field.closest('.row').dataset.entry);
    if (page.readOnly) return;
    const step = again ? history.redo(i) : history.undo(i);
    if (!step) return;
    setValue(i, step.isName, step.value, null);
    page.focusEntry(i, step.isName);
  }

  // Copies the reference of the focused field's entry into it, as typed.
  function copyReference(field) {
    const i = Number(field.closest('.row').dataset.entry);
    const isName = field.classList.contains('name-field');
    if (page.readOnly) return;
    setValue(i, isName, isName ? refSpeaker(i).replace(/^\[|\]$/g, '') : refText(i), 'command');
  }

  function nextUntranslated() {
    if (!page.cat) return;
    const view = page.rows.view;
    const start = page.currentEntry();
    let from = 0;
    while (from < view.length && view[from] <= start) ++from;
    // In a game, past the script's last one the next script's.
    const game = window.quarlenGame;
    if (game && game.open() && !view.slice(from).some((i) => !isTranslated(i)) && game.nextUntranslated()) return;
    for (let k = 0; k < view.length; ++k) {
      const i = view[(from + k) % view.length];
      if (!isTranslated(i)) { page.focusEntry(i, false); return; }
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
      // The translation, not the page, is what a translator saves: in a
      // game, all of the game's translation files, as Save translations.
      event.preventDefault();
      const game = window.quarlenGame;
      if (game && game.open()) game.saveTranslations();
      else if (page.cat) page.saveTranslation();
      return;
    }
    if (ctrl && event.shiftKey && !event.altKey && (event.key === 'f' || event.key === 'F')) {
      event.preventDefault();
      if (page.cat) fillIdentical();
      return;
    }
    const field = event.target;
    const inRow = field.closest && field.closest('#rows .row');
    if (!inRow || !page.cat) return;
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
    const at = page.rows.positionOf(Number(inRow.dataset.entry));
    const move = QuarlenRows.MOVES[event.key];
    const paging = event.key === 'PageDown' || event.key === 'PageUp';
    let to = -1;
    if (event.key === 'Enter' && field.classList.contains('text-field') && !ctrl && !event.altKey) {
      // A translation stands on one line: Enter goes on to the next entry.
      event.preventDefault();
      if (at + 1 < page.rows.view.length) to = at + 1;
    } else if (move && !event.altKey && !event.shiftKey && ctrl !== paging) {
      // In a field the arrows and Home/End go to another entry with Ctrl,
      // PageUp/PageDown without it.
      to = page.rows.moved(at, move);
    }
    if (to < 0 || at < 0) return;
    event.preventDefault();
    if (to !== at) page.focusEntry(page.rows.view[to], field.classList.contains('name-field'));
  }

  // The field whose translation "Fill identical lines" puts into the
  // entries that lack it: { i, isName, hasText }, the field focused last,
  // and whether it held a translation then.
  let fillFrom = null;
  let fillAsked = 0;

  // The entries of the open script with the text (`isName`: the speaker)
  // of entry `i`, as `quarlen fill` matches them, that lack a translation
  // and are not kept for review; with the hash of their key.
  async function identicalHere(i, isName) {
    const found = await page.call('identical', [i, isName]);
    const values = isName ? page.names : page.texts;
    const entries = Array.from(found.entries).filter((j) => values[j] == null && !page.reviews.has(j));
    return { hash: found.hash, entries };
  }

  // Names the button after what the field of entry `i` would fill: its
  // identical lines (a speaker's name: the speaker's records) here and,
  // in a game, in its other scripts. A translation kept for review fills
  // nothing, as `quarlen fill` takes none from it.
  async function offerFillIdentical(i, isName) {
    const asked = ++fillAsked;
    const button = $('fill-identical');
    const hasText = page.cat != null && i >= 0 && (isName ? page.names[i] : page.texts[i]) != null &&
      !page.reviews.has(i);
    fillFrom = page.cat && i >= 0 ? { i, isName, hasText } : null;
    if (!fillFrom || page.readOnly || !hasText) {
      button.disabled = true;
      button.textContent = t('fillIdentical', null, isName);
      return;
    }
    const c = page.cat;
    const here = await identicalHere(i, isName);
    const game = window.quarlenGame;
    const elsewhere = game && game.open() ? await game.identical(here.hash) : 0;
    if (asked !== fillAsked || page.cat !== c) return;
    const n = here.entries.length + elsewhere;
    button.disabled = n === 0;
    button.textContent = t('fillIdentical', n, isName, isName ? refSpeaker(i).replace(/^\[|\]$/g, '') : '');
  }

  // Puts the translation of the field named by fillFrom into every entry
  // that has its text (or speaker) and lacks it, where it fits, each a
  // step of its entry's history; in a game, `quarlen fill` then puts it
  // into the other scripts' files.
  async function fillIdentical() {
    if (!fillFrom || !page.cat || page.readOnly) return;
    const { i, isName } = fillFrom;
    const text = isName ? page.names[i] : page.texts[i];
    if (text == null || page.reviews.has(i)) return;
    const c = page.cat;
    const here = await identicalHere(i, isName);
    const fit = await page.call('fitting', [codepage(), here.entries, isName, text]);
    if (page.cat !== c) return;
    let filled = 0;
    for (const j of fit.fit) {
      if ((isName ? page.names[j] : page.texts[j]) != null) continue;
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

  // Replaces `find` by `by` in every translation of the open script that
  // `filters` keep, where it fits its budget, each a step of its entry's
  // history: { made, refused }, the count made and the problems of those
  // not made (null when the script changed meanwhile).
  async function replaceInOpen(find, by, filters) {
    if (!page.cat || page.readOnly) return { made: 0, refused: [] };
    const c = page.cat, cp = codepage();
    const result = await QuarlenSearch.replaceIn(page.openScriptView(), find, by, filters,
                                                 (items) => page.call('measureEach', [cp, items]));
    if (page.cat !== c) return null;
    for (const r of result.made) setValue(r.entry, r.isName, r.after, 'command');
    const refusedOnes = result.refused.map((r) => {
      const lab = label(r.entry) + (r.isName ? ' name' : '');
      const message = notReplacedWords(r.isName, r.over, r.bytes, page.cat.budgets[2 * r.entry + (r.isName ? 1 : 0)]);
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
    const result = await replaceInOpen($('replace-find').value, $('replace-by').value, page.searchFilters());
    if (!result || !page.cat || page.readOnly) return;
    status(t('replaced', result.made, result.refused.length));
    if (result.refused.length) page.showProblems(result.refused, t('notReplacedTitle', result.refused.length));
  }

  // Measures every translation again (after reading a file, restoring the
  // kept work or changing the code page) and shows the rows anew.
  async function remeasure() {
    const all = await page.callWith('measureAll', [codepage()], page.texts, page.names);
    page.bytes = all.bytes;
    page.flags = all.flags;
    page.overs = new Map();
    const words = all.overWords.split('\n');
    await eachInParts(all.overSlots.length, (k) => page.overs.set(all.overSlots[k], words[k]));
    page.carries = new Map();
    page.marks = new Map();
    const bad = all.bad;
    await eachInParts(bad.length / 4, (k) => {
      const i = bad[4 * k];
      if (!page.marks.has(i)) page.marks.set(i, []);
      page.marks.get(i).push([bad[4 * k + 1] === 1, bad[4 * k + 2], bad[4 * k + 3]]);
    });
    let n = 0;
    await eachInParts(page.cat.count, (i) => { if (isTranslated(i)) ++n; });
    page.translated = n;
    page.showProgress();
    // As on opening: the view, its heights and its rows, in tasks apart.
    await page.showView(true);
    await nextTask();
  }

  return {
    setValue, onInput, onKeyDown, undoStep, acceptReview, nextUntranslated, offerFillIdentical, fillIdentical,
    // The field that "Fill identical lines" would fill from, or null.
    fillFrom: () => fillFrom,
    replaceInOpen, notReplacedWords, replaceAll, remeasure,
  };
}
