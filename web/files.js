// Files: a script and its translation opened, the translation saved,
// the new script made and downloaded.
'use strict';

// The calls of files over `page` (page_state.js), which it adds to (app.js).
function quarlenFiles(page) {
  const t = QuarlenI18n.t;
  const $ = (id) => document.getElementById(id);
  const { codepage, baseName, status, nextTask, eachInParts, hide, times, history } = page;

  // The largest files the page opens, in bytes (docs/web.md tells how they
  // were found); window.quarlenLimits, set before the page starts, may
  // lower them, as the tests do.
  const MiB = 1024 * 1024;
  const limits = { script: 64 * MiB, translation: 32 * MiB, ...(window.quarlenLimits || {}) };

  // A file larger than the page handles is refused before it is read.
  function tooLarge(file, limit) {
    if (file.size <= limit) return false;
    status(t('tooLarge', file.name, file.size, limit));
    return true;
  }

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

  // A file's extension, whether it names a translation file the library
  // reads, and the format (its key) it names.
  const extension = (file) => (/\.([^.]*)$/.exec(file.name) || ['', ''])[1].toLowerCase();
  const looksLikeTranslation = (file) => page.formats.includes(extension(file));
  const formatOf = (file) =>
    page.tables.formats.find((format) => format.extensions.includes(`.${extension(file)}`))?.key;

  async function openFiles(files) {
    files = Array.from(files);
    if (files.length === 0) return;
    // A zip, or several scripts at once: a whole game (game.js).
    if (window.quarlenGame && (await window.quarlenGame.takes(files))) return;
    let script = files.find((f) => !looksLikeTranslation(f));
    const translation = files.find((f) => f !== script && looksLikeTranslation(f));
    if (!script && translation) {
      if (!page.cat) { status(t('notTranslationOf')); return; }
      await openTranslation(translation);
      return;
    }
    await openScript(script);
    if (translation) await openTranslation(translation);
  }

  async function openScript(file) {
    times.chosen = performance.now();
    if (tooLarge(file, limits.script)) return;
    await page.flushKept();
    status(t('opening', file.name));
    let c;
    try {
      // A file the browser gave is read by the Worker itself, straight into
      // the library's memory (the page holds no copy of it); the bytes of
      // a game's script are handed over.
      if (file instanceof Blob) {
        times.read = performance.now();
        c = await page.call('openFile', [file, file.name]);
      } else {
        const data = new Uint8Array(await file.arrayBuffer());
        times.read = performance.now();
        c = await page.call('open', [data, file.name], [data.buffer]);
      }
      times.opened = performance.now();
    } catch (e) {
      status(t('failed', e.message));
      return;
    }
    await page.kept.use('');
    page.cat = c;
    page.scriptName = file.name;
    page.readOnly = true;
    page.touched = new Set();
    history.clear();
    page.offerFillIdentical(-1, false);
    page.offered = null;
    hide('restore');
    page.showHeld(false);
    delete document.body.dataset.work;
    page.texts = new Array(page.cat.count).fill(null);
    page.names = new Array(page.cat.count).fill(null);
    page.bytes = new Int32Array(2 * page.cat.count).fill(-1);
    page.flags = new Uint8Array(page.cat.count);
    page.marks = new Map();
    page.overs = new Map();
    page.carries = new Map();
    page.carriesAsked = new Map();
    page.refusedEntries = new Set();
    page.refCache = null;
    page.translated = 0;
    page.closeProblems();
    $('drop-hint').hidden = true;
    $('list').hidden = false;
    const speakerFilter = $('speaker-filter');
    while (speakerFilter.options.length > 1) speakerFilter.remove(1);
    speakerFilter.value = '';
    delete speakerFilter.dataset.made;
    page.reviews = new Map();
    for (const id of ['open-translation-button', 'save-translation', 'download-script', 'next-untranslated',
                      'replace-all']) {
      $(id).disabled = false;
    }
    // With millions of entries, making the state above, summing the rows'
    // heights and laying out the first rows take some tens of ms each: each
    // is done in tasks of its own.
    await nextTask();
    if (page.cat !== c) return;
    await page.showView(false);
    if (page.cat !== c) return;
    page.showProgress();
    // A file with no record of any kind may be anything but a script.
    status(t('opened', page.scriptName, page.cat.count) + (page.cat.records === 0 ? t('notScript') : ''));
    // The rows are painted after this frame.
    requestAnimationFrame(() => setTimeout(() => { times.firstRows = performance.now(); }, 0));
    const hash = await page.call('hash', []);
    page.call('prepare', []);
    const key = quarlenWorkKey(hash);
    times.workKey = key;
    if (await page.kept.use(key, page.tookOver)) {
      page.setReadOnly(false);
      document.body.dataset.work = 'held';
      await page.offerKeptWork();
    } else {
      page.showHeld(true);
      document.body.dataset.work = 'read-only';
    }
    if (page.cat === c) page.focusFirstUntranslated();
  }

  async function openTranslation(file) {
    const format = formatOf(file);
    if (!format) {
      status(t('noFormat', file.name, page.formats.map((f) => `.${f}`).join(' ')));
      return;
    }
    if (tooLarge(file, limits.translation)) return;
    if (page.readOnly) { status(t('held')); return; }
    // A file the browser gave is read by the Worker itself, as a script is.
    const data = file instanceof Blob ? file : new Uint8Array(await file.arrayBuffer());
    status(t('reading', file.name));
    const read = await page.readTranslation(data, format);
    // Each step below takes tasks of its own.
    await nextTask();
    page.reviews = new Map();
    const taken = read.edits.concat(read.reviews);
    await eachInParts(taken.length, (k) => {
      const e = taken[k];
      page.texts[e.entry] = e.text;
      page.names[e.entry] = e.name;
      page.touched.add(e.entry);
      history.forget(e.entry);
    });
    await nextTask();
    for (const r of read.reviews) page.reviews.set(r.entry, { previous: r.previous, previousLabel: r.previousLabel });
    // The file's texts are the base of the work kept from now on.
    await page.readFromFile(taken);
    await nextTask();
    await page.remeasure();
    page.flushKept();
    await nextTask();
    status(t('readTranslation', file.name, read.edits.length));
    if (read.problems.length) page.showProblems(read.problems, t('readProblemsTitle', read.problems.length));
    else page.closeProblems();
    page.focusFirstUntranslated();
  }

  async function saveTranslation() {
    const format = $('format').value;
    const file = await page.callWith('compose', [format], page.texts, page.names);
    if (!file.ok) {
      page.refused(file.problems, t('saveProblemsTitle', file.problems.length));
      return;
    }
    const name = `${baseName()}.${format}`;
    download(file.bytes, name, 'application/octet-stream');
    page.markSaved();
    // The file opened, edited in place; where it could not be, say so.
    status(file.made === 'anew' ? t('savedTranslationAnew', name, file.why) : t('savedTranslation', name));
  }

  async function downloadScript() {
    times.insertStart = performance.now();
    const result = await page.callWith('insert', [codepage()], page.texts, page.names);
    if (!result.ok) {
      page.refusedEntries = new Set();
      for (const p of result.problems) {
        const number = parseInt(p.label, 10);
        if (number >= 1) page.refusedEntries.add(number - 1);
      }
      // Kept texts that stay in code page 932 are listed after the problems.
      page.refused(result.problems.concat(result.warnings), t('problemsTitle', result.problems.length));
      return;
    }
    page.refusedEntries = new Set();
    if (result.warnings.length) page.showProblems(result.warnings, t('warningsTitle', result.warnings.length));
    else page.closeProblems();
    const name = `${baseName()}_new.s`;
    download(result.script, name, 'application/octet-stream');
    times.insertEnd = performance.now();
    status(t('savedScript', name, result.changed));
  }

  return { download, openFiles, openScript, openTranslation, saveTranslation, downloadScript };
}
