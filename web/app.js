// The translator's page: the entries of a script beside a field for each
// translation, every byte count live. The work itself (the scan, the
// decoder, the encoders, the translation file and the insertion) is done
// by the library in the Worker; the page's modules show it and keep the
// typing, each in its role (docs/source-layout.md lists them), and this
// file makes them, wires them to the page's controls and starts them.
// Texts from files only ever reach the page as textContent and values.
'use strict';

(() => {
  const t = QuarlenI18n.t;
  const $ = (id) => document.getElementById(id);

  // The modules share one object, each adding its calls to it; one that
  // calls another made after it does so through that object.
  const page = quarlenPageState();
  Object.assign(page, quarlenWorkerClient(page.status));
  Object.assign(page, quarlenView(page));
  Object.assign(page, quarlenTyping(page));
  Object.assign(page, quarlenRestore(page));
  Object.assign(page, quarlenProblems(page));
  Object.assign(page, quarlenFiles(page));
  Object.assign(page, quarlenBoxView(page));
  const {
    status, el, nextTask, startWorker, ready, call, callWith, rows, applyView, showProgress, offerSpeakers, goTo,
    onInput, onKeyDown, undoStep, acceptReview, nextUntranslated, offerFillIdentical, fillIdentical, fillFrom,
    replaceInOpen, notReplacedWords, replaceAll, remeasure, kept, flushKept, showHeld, downloadRescue, discardRescue,
    findFailedRestore, closeProblems, showProblems, goToProblem, problemKey, download, openFiles, openScript,
    openTranslation, saveTranslation, downloadScript,
  } = page;

  function wire() {
    $('open-script-button').addEventListener('click', () => $('open-script').click());
    $('open-translation-button').addEventListener('click', () => $('open-translation').click());
    $('open-script').addEventListener('change', async (e) => {
      const files = Array.from(e.target.files);
      e.target.value = '';
      openFiles(await page.boxView.take(files));  // quarlen.toml and the glossary go to the library
    });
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
      if (page.cat) $('list').focus();
    });
    $('problem-list').addEventListener('click', goToProblem);
    $('problem-list').addEventListener('keydown', problemKey);
    $('rescue-download').addEventListener('click', downloadRescue);
    $('rescue-discard').addEventListener('click', discardRescue);
    $('codepage').addEventListener('change', () => { if (page.cat) remeasure(); });
    $('format').addEventListener('change', () => { if (page.cat) rows.setView(rows.view, true); });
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
      if (page.cat) { rows.setView(rows.view, true); showProgress(); }
      const from = fillFrom();
      if (from) offerFillIdentical(from.i, from.isName); else offerFillIdentical(-1, false);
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
      const f = fieldAt(e.target), from = fillFrom();
      if (f && from && f.i === from.i && f.isName === from.isName &&
          (e.target.value !== '') !== from.hasText) offerFillIdentical(f.i, f.isName);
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
      if (e.dataTransfer && e.dataTransfer.files.length) page.boxView.take(e.dataTransfer.files).then(openFiles);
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
  page.boxView.wire();
  showProgress();
  offerFillIdentical(-1, false);
  startWorker();
  // The selects offer the library's formats and code pages.
  const tablesShown = Promise.all([call('tables', []), call('formats', [])]).then(([got, list]) => {
    page.tables = got;
    Object.assign(page.FLAGS, got.problemFlags);
    page.formats = list;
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
    compose: (format) => callWith('compose', [format], page.texts, page.names),
    // The open script's name, or '' for none.
    scriptName: () => (page.cat ? page.scriptName : ''),
    showProblems, status, download,
    // The box, terms and checks of a game's scripts (box_view.js).
    boxView: page.boxView,
    // Resolves once every change typed is kept in the browser.
    flushKept,
    // The translation formats' extensions, in the order the program looks
    // for them (the Worker's table, once it answers).
    formats: () => page.formats,
    // Search and replace across the game (game_find.js): the replacement
    // in the open script's fields, the words of one not made, and an
    // entry shown and focused.
    replaceInOpen, notReplacedWords, goTo,
    // The focus into the open script's first untranslated field (its first
    // field when all are translated).
    focusFirstUntranslated: () => page.focusFirstUntranslated(),
    // Resolves in a task of its own.
    nextTask,
  };

  kept.open().then((ok) => { if (ok) findFailedRestore(); else status(t('noStorage')); });
  Promise.all([ready(), tablesShown, page.boxView.start()]).then(() => { document.body.dataset.ready = 'true'; });
})();
