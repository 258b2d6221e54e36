// Problems: the flags of what is wrong with an entry and their words in
// its row, and the list of a file's problems (or of a game's), each a link
// to its field.
'use strict';

// The calls of problems over `page` (page_state.js), which it adds to (app.js).
function quarlenProblems(page) {
  const t = QuarlenI18n.t;
  const $ = (id) => document.getElementById(id);
  const { codepage, status, el, hide } = page;

  // The bits of a field's problems, the library's (filled in from its
  // tables once the Worker answers).
  const FLAGS = {};

  // The problem flags that belong to the name field, or to the text field.
  const fieldFlags = (isName) =>
    (isName ? FLAGS.nameOver | FLAGS.nameBad : FLAGS.textOver | FLAGS.textBad | FLAGS.marker);

  // The words of the problems of entry `i` in its row, which is marked
  // when it has any.
  function showMarks(row, i) {
    const f = page.flags[i];
    const cp = page.tables.codepages[codepage()]?.name ?? '';
    const parts = [];
    for (const isName of [true, false]) {
      const slot = 2 * i + (isName ? 1 : 0);
      const words = page.overs.get(slot);
      if (words) {
        parts.push(`${isName ? t('name') + ': ' : ''}${t('over', words, page.bytes[slot], page.cat.budgets[slot])}`);
      }
    }
    for (const [isName, c, index] of page.marks.get(i) || []) {
      const hex = c.toString(16).toUpperCase().padStart(4, '0');
      const shown = c >= 0x20 && !(c >= 0x7f && c < 0xa0) ? ` '${String.fromCodePoint(c)}'` : '';
      parts.push(`${isName ? t('name') + ': ' : ''}U+${hex}${shown}, ${t('character', index + 1)}: ${t('noCode', cp)}`);
    }
    if (f & FLAGS.marker) parts.push(t('marker'));
    // What the chosen format cannot carry, as saving it refuses it, and
    // the formats that can: asked of the library for the rows shown.
    if (page.isTranslated(i) && !page.carries.has(i)) checkCarries(i);
    const problems = page.carries.get(i);
    const chosen = page.tables.formats.findIndex((format) => format.key === $('format').value);
    if (problems && chosen >= 0 && problems[chosen].length) {
      const others = page.tables.formats.filter((_, k) => problems[k].length === 0).map((format) => format.extension);
      for (const p of problems[chosen]) parts.push(t('cannotCarry', p.message, others));
    }
    const m = row.querySelector('.marks');
    m.textContent = parts.join(' · ');
    row.classList.toggle('problem', f !== 0);
  }

  // Asks the library what each format cannot carry of entry `i` as it
  // is now, and shows it.
  function checkCarries(i) {
    const text = page.texts[i], name = page.names[i];
    page.carries.delete(i);
    if (text == null && name == null) return;
    const asked = page.carriesAsked.get(i);
    if (asked && asked[0] === text && asked[1] === name) return;
    page.carriesAsked.set(i, [text, name]);
    const own = page.cat;
    page.call('carries', [i, text, name]).then((problems) => {
      if (page.cat !== own || page.texts[i] !== text || page.names[i] !== name) return;
      page.carriesAsked.delete(i);
      page.carries.set(i, problems);
      page.refreshRow(i);
    });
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

  // The entry problem `p` is about, or -1: of the open script, or with
  // `p.script` of that script of the game (opened when it is followed).
  function problemEntry(p) {
    const number = parseInt(p.label, 10);
    if (p.script) return number >= 1 ? number - 1 : -1;
    return page.cat && number >= 1 && number <= page.cat.count ? number - 1 : -1;
  }

  // Shows problem `k` in item `li`, with its place among them all.
  function fillProblem(li, k) {
    const p = problemsShown[k];
    li.setAttribute('aria-posinset', k + 1);
    li.setAttribute('aria-setsize', problemsShown.length);
    li.textContent = '';
    if (p.script || problemEntry(p) >= 0) {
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
    if (p.script) goToScriptProblem(p);
    else page.goTo(problemEntry(p), /\bname\b/.test(p.message));
  }

  // A problem of a script of the game: the script opened unless it is
  // open, the problems shown again over it as they were (opening a script
  // closes them), then the field of its entry, or the script's first to
  // translate where it names none.
  async function goToScriptProblem(p) {
    const game = window.quarlenGame;
    if (!game) return;
    if (!game.open() || game.openPath() !== p.script) {
      const shown = problemsShown, title = $('problems-title').textContent;
      await game.openScript(p.script);
      if (!game.open() || game.openPath() !== p.script) return;
      showProblems(shown, title);
    }
    const i = problemEntry(p);
    if (!(i >= 0 && i < page.cat.count && (await page.goTo(i, /\bname\b/.test(p.message))))) {
      page.focusFirstUntranslated();
    }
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

  return { FLAGS, fieldFlags, showMarks, checkCarries, showProblems, closeProblems, refused, goToProblem, problemKey };
}
