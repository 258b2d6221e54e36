// The page on a whole game: a folder of scripts (chosen, dropped, or in a
// zip) and its translation files in quarlen's layout, the list of its
// scripts with their progress, each opened in the one script's editor
// (app.js), and the game's translation files and new scripts saved as
// zips. The files themselves are the quarlen program's: its commands run
// in the Worker over the module's in-memory folders (game_worker.js);
// this file only carries files there and back.
'use strict';

(() => {
  const t = QuarlenI18n.t;
  const $ = (id) => document.getElementById(id);
  const editor = window.quarlenEditor;
  const isScript = (path) => /\.s$/i.test(path);
  const extension = (path) => (/\.([^./]*)$/.exec(path) || ['', ''])[1].toLowerCase();
  const stem = (path) => path.slice(0, -2);


  // ---- the game ------------------------------------------------------------

  let game = null;       // { folders, rows }: the scripts and files are the Worker's
  let openPath = '';     // the script open in the editor, from the game
  let openFormat = '';   // its translation file's format (the table's key)
  let openFile = '';     // and its path in the translations, as the program found it
  let dirty = false;     // its fields changed since its file was last written
  // The translations' folder as the directory picker gave it, where the
  // browser has one: saving writes back into it. With what it held, path
  // -> bytes, so that only the files that change are written.
  let folderHandle = null;
  let folderHeld = new Map();

  const call = (op, args, transfer) => editor.call(op, args, transfer);
  // The words of the step under way (`Opening game …`), which the status
  // line shows with its count of scripts as the Worker's command goes on;
  // '' between steps.
  let step = '';
  document.addEventListener('quarlen-progress', (e) => {
    const { files, total, current } = e.detail;
    if (step) editor.status(t('gameProgress', step, files, total, current));
  });
  // Runs `work` (a promise's maker) as the step `words`.
  async function asStep(words, work) {
    step = words;
    editor.status(words);
    try {
      return await work();
    } finally {
      step = '';
    }
  }
  // Whether the editor has a script of the game open.
  const isOpen = () => !!game && openPath !== '' && editor.scriptName() === openPath;
  const codepage = () => Number($('codepage').value);

  // Shows the lines the program printed on standard error, as it printed
  // them (check's table is the list).
  function showLog(...runs) {
    const text = runs.map((r) => r.err).join('');
    $('game-log').textContent = text;
    $('game-log').hidden = text === '';
  }

  // Opens a game: its scripts and translation files, each { path, bytes }
  // within its folder (their bytes are given to the Worker: they are not
  // to be read here after), or, `scripts` null, the game open with these
  // translation files; `names` the folders' names. The translation files
  // are carried over to their scripts as `quarlen extract` does, and a
  // script without one gets one to work in, in the format chosen: the
  // translator's once something is written into it (see game_worker.js),
  // saved and inserted only then.
  async function openGame(scripts, translations, names) {
    if (scripts) {
      scripts = scripts.filter((f) => isScript(f.path));
      if (!scripts.length) { editor.status(t('noScripts', names.game || '')); return; }
    }
    await commit();
    await asStep(t('opening', names.translations || names.game), async () => {
      const folders = await call('gameLoad', [scripts ? [] : null, [], names]);
      if (scripts) await addInParts('game', scripts);
      await addInParts('translations', translations);
      game = { folders, rows: [] };
      folderHandle = null;
      openPath = '';
      dirty = false;
      const { extract, check } = await call('gameOpen', [{ format: $('format').value }, codepage()]);
      showChecked(check, extract);
    });
    const folders = game.folders;
    await editor.boxView.useGame(folders);  // the game's box, quarlen.toml and glossary (box_view.js)
    for (const id of ['open-translations-button', 'save-translations', 'download-game', 'fill-game']) {
      $(id).disabled = false;
    }
    editor.status(t('gameOpened', folders.game, game.rows.length));
    document.body.dataset.game = folders.game;
    document.dispatchEvent(new CustomEvent('quarlen-game-opened'));
    await findGameKept();
    if (game.rows.length) await openScript(game.rows[0].name);
  }

  // Gives `files` to the Worker's folder `which`, some 4 MiB a call: their
  // bytes are transferred, not copied (a copy of a game's files was a
  // fifth of a second of the page's), and the Worker's file system keeps
  // them as they come. A file's bytes that are part of a larger buffer
  // (none that the page reads) are copied out first.
  async function addInParts(which, files) {
    for (let k = 0; k < files.length;) {
      const part = [];
      const buffers = new Set();
      for (let bytes = 0; k < files.length && (part.length === 0 || bytes + files[k].bytes.length <= 4 << 20); ++k) {
        let b = files[k].bytes;
        if (b.byteOffset !== 0 || b.byteLength !== b.buffer.byteLength || buffers.has(b.buffer)) b = b.slice();
        buffers.add(b.buffer);
        part.push({ path: files[k].path, bytes: b });
        bytes += b.length;
      }
      await call('gameAdd', [which, part], [...buffers]);
    }
  }

  // The translation files of the game opened: the game again, with them.
  async function openTranslations(translations, name) {
    if (!game) { editor.status(t('openGameFirst')); return; }
    dirty = false;  // what was typed stays in the browser's kept work
    await openGame(null, translations, { game: game.folders.game, translations: name });
  }

  // check's table again, into the list; the lines of `before` (a run)
  // shown above check's.
  async function refresh(before) {
    showChecked(await call('gameCheck', [codepage()]), before);
  }

  // check's table `check` into the list, the lines of `before` (a run, or
  // none) shown above its own.
  function showChecked(check, before) {
    game.rows = check.rows;
    showLog(...(before ? [before] : []), check);
    showList();
  }

  // The list of scripts from game.rows. Its items are kept and changed in
  // place, so that a script's button keeps the focus while its progress
  // changes or it becomes the one open. One button of the list is reached
  // by Tab (see listKey): the one focused last while the focus is in the
  // list, the open script's while it is not.
  function showList() {
    const list = $('game-scripts');
    const within = list.contains(document.activeElement);
    game.rows.forEach((row, k) => {
      let li = list.children[k];
      if (!li) {
        li = document.createElement('li');
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'script';
        button.tabIndex = -1;
        button.addEventListener('click', () => openScript(button.textContent));
        const progress = document.createElement('span');
        progress.className = 'script-progress';
        progress.id = `script-${k}`;
        button.setAttribute('aria-describedby', progress.id);
        li.append(button, progress);
        list.appendChild(li);
      }
      const [button, progress] = li.children;
      button.textContent = row.name;
      if (row.name === openPath) button.setAttribute('aria-current', 'true');
      else button.removeAttribute('aria-current');
      progress.textContent = row.started ? t('scriptProgress', row.translated ?? 0, row.entries ?? 0, row.problems)
        : t('notStarted');
      if (row.name === openPath && dirty) progress.textContent += ` · ${t('changed')}`;
    });
    while (list.children.length > game.rows.length) list.lastChild.remove();
    const buttons = scriptButtons();
    const reached = buttons.find((b) => b.tabIndex === 0);
    if (!within || !reached) rove(buttons.find((b) => b.textContent === openPath) || buttons[0]);
    $('game').hidden = false;
  }

  // The buttons of the list of scripts, in its order.
  const scriptButtons = () => Array.from($('game-scripts').querySelectorAll('.script'));

  // Makes `button` the one of the list that Tab reaches.
  function rove(button) {
    if (!button) return;
    for (const b of scriptButtons()) b.tabIndex = b === button ? 0 : -1;
  }

  // A file of bytes as the editor takes it, named by its path in the game.
  const asFile = (name, bytes) => ({ name, size: bytes.length, arrayBuffer: async () => bytes.slice().buffer });

  // ---- work kept on an earlier version of a script --------------------------

  // The kept work, read by the place of a game's script (the editor keeps
  // it by the script's bytes).
  const places = new QuarlenKeptWork(() => null, () => ({}));
  places.open();
  let keptOffer = null;

  // What the browser keeps for the script at `path` of the game, whose
  // bytes are `bytes`: { place, script }, and, when the work kept there is
  // that of an earlier version of it, `merged`: that work as a JSON file
  // of the old script carried over to this one as `quarlen extract`
  // carries it (its lines, its file). Uses the Worker's open script:
  // called before the editor opens this one.
  async function keptAt(path, bytes) {
    const place = QuarlenKeptWork.placeKey(game.folders.game, path);
    const known = await places.placeOf(place);
    const found = { place, script: bytes };
    if (!known) return found;
    await call('open', [bytes.slice(), path]);
    found.key = quarlenWorkKey(await call('hash', []));
    if (known.key === found.key) return found;
    const work = await places.load(known.key);
    if (!work) return found;
    const old = await call('open', [known.script.slice(), path]);
    const texts = new Array(old.count).fill(null);
    const names = new Array(old.count).fill(null);
    for (const e of work.entries) {
      if (e.index < old.count) { texts[e.index] = e.text ?? null; names[e.index] = e.name ?? null; }
    }
    const file = await call('compose', ['json', texts, names]);
    if (!file.ok) return found;
    const merged = await call('gameMerge', [path, file.bytes, 'json']);
    return merged.file ? { ...found, merged, entries: work.entries.length } : found;
  }

  // Offers the merged work of `found` (see keptAt); without it, the place
  // now holds this script, which the editor has open.
  async function offerKept(found) {
    keptOffer = found;
    if (!found.merged) {
      if (!found.key) found.key = quarlenWorkKey(await call('hash', []));
      $('game-kept').hidden = true;
      places.setPlace(found.place, found.key, found.script);
      return;
    }
    $('game-kept-text').textContent = t('keptEarlier', openPath, found.entries);
    $('game-kept-lines').textContent = found.merged.err;
    $('game-kept').hidden = false;
  }

  async function restoreKept() {
    const found = keptOffer;
    $('game-kept').hidden = true;
    if (!found || !found.merged || editor.scriptName() !== openPath) return;
    await editor.openTranslation(asFile(`${stem(openPath)}.json`, found.merged.file));
    dirty = true;
    showList();
    showLog(found.merged);
    await places.setPlace(found.place, found.key, found.script);
  }

  function dismissKept() {
    $('game-kept').hidden = true;
    if (keptOffer) places.setPlace(keptOffer.place, keptOffer.key, keptOffer.script);
  }

  // ---- work kept on the game's scripts ----------------------------------------

  // The game's scripts with work kept in this browser, not yet restored:
  // path -> { key, entries }. Found as the game opens, by the place each
  // script's work was last kept at, where the script is still the one
  // kept there (the work on an earlier version is offered as above, when
  // the script is opened).
  let keptInGame = new Map();
  // Changes made in the game since its translations were last saved.
  let gameUnsaved = false;

  const sameBytes = (a, b) => a.length === b.length && a.every((x, k) => x === b[k]);

  async function findGameKept() {
    keptInGame = new Map();
    const known = await places.placesWithWork(game.folders.game);
    for (const row of game.rows) {
      const place = known.get(row.name);
      if (!place || !sameBytes(await call('gameRead', ['game', row.name]), place.script)) continue;
      keptInGame.set(row.name, { key: place.key, entries: place.entries });
    }
    showGameKept();
  }

  // Offers the kept work of the game's scripts, script by script with its
  // count of entries, or hides the offer when there is none.
  function showGameKept() {
    const list = $('game-kept-all-list');
    list.textContent = '';
    for (const [path, { entries }] of keptInGame) {
      const li = document.createElement('li');
      li.textContent = t('gameKeptScript', path, entries);
      list.appendChild(li);
    }
    $('game-kept-all-text').textContent = t('gameKeptOffer', keptInGame.size);
    $('game-kept-all').hidden = keptInGame.size === 0;
  }

  // Restores the kept work of every script offered: each opened with its
  // translation file, its work weighed against that file as for a script
  // alone (restore.js), written into the game; the script open before is
  // opened again.
  async function restoreGameKept() {
    $('game-kept-all').hidden = true;
    const back = openPath;
    let n = 0, scripts = 0;
    for (const path of [...keptInGame.keys()]) {
      await openScript(path);
      if (openPath !== path) break;
      const got = await window.quarlenKept.restoreOffered();
      keptInGame.delete(path);
      if (got) { n += got; ++scripts; }
      if (!(await commit(true))) break;
    }
    await refresh();
    if (back && openPath !== back && !keptInGame.size) await openScript(back);
    showGameKept();
    editor.status(t('gameKeptRestored', n, scripts));
  }

  // The work on offer of a script opened is restored or discarded in the
  // editor: the game offers it no more.
  document.addEventListener('quarlen-kept-settled', (e) => {
    for (const [path, { key }] of keptInGame) if (key === e.detail.key) keptInGame.delete(path);
    if (game) showGameKept();
  });

  // Before a save or a download leaves out kept work not restored, the
  // translator says whether to go on: resolves to true to go on.
  function goOnWithoutKept() {
    if (!keptInGame.size) return Promise.resolve(true);
    const box = $('kept-left-out');
    $('kept-left-out-text').textContent = t('keptLeftOut', [...keptInGame.keys()]);
    box.hidden = false;
    $('kept-left-out-no').focus();
    return new Promise((resolve) => {
      const answer = (yes) => {
        box.hidden = true;
        $('kept-left-out-yes').onclick = $('kept-left-out-no').onclick = null;
        resolve(yes);
      };
      $('kept-left-out-yes').onclick = () => answer(true);
      $('kept-left-out-no').onclick = () => answer(false);
    });
  }

  // The game's translations saved: nothing is left unsaved.
  function gameSaved() {
    gameUnsaved = false;
    document.dispatchEvent(new CustomEvent('quarlen-saved'));
  }

  document.addEventListener('quarlen-changed', () => { if (game) gameUnsaved = true; });
  $('language').addEventListener('change', () => { if (game) showGameKept(); });
  window.addEventListener('beforeunload', (e) => {
    if (!game || !gameUnsaved) return;
    e.preventDefault();
    e.returnValue = '';
  });

  // Opens a script of the game in the editor, with its translation file.
  async function openScript(path) {
    if (!(await commit())) return;
    const bytes = await call('gameRead', ['game', path]);
    // What was typed into the script open until now is kept first, so
    // that the work found for this one holds all of it.
    await editor.flushKept();
    const found = await keptAt(path, bytes);
    openPath = path;
    openFormat = '';
    openFile = '';
    await editor.openScript(asFile(path, bytes));
    const translation = await call('gameTranslationOf', [path]);
    if (translation) {
      const { format, bytes: file } = translation;
      openFormat = format;
      openFile = translation.path;
      $('format').value = format;
      $('format').dispatchEvent(new Event('change'));
      await editor.openTranslation(asFile(`${stem(path)}.${format}`, file));
      await warnIfLossy(`${game.folders.translations}/${openFile}`, format);
    }
    dirty = false;
    showList();
    await offerKept(found);
  }

  // Says so when the file cannot be edited in place, only made anew from
  // the fields (it is not laid out as the library writes it): then a file
  // the page writes after typing into this script leaves out what else it
  // holds.
  async function warnIfLossy(name, format) {
    const again = await editor.compose(format);
    if (again.ok && again.made === 'anew') log(t('fileHoldsMore', name, again.why));
  }

  // Adds a line to the game's log.
  function log(line) {
    $('game-log').textContent += `${line}\n`;
    $('game-log').hidden = false;
  }

  // Writes the open script's translation file from its fields into the
  // game, when they changed, then shows the list anew (unless `quiet`:
  // the caller does, once it has written more); false, with the problems
  // listed, when its format cannot hold them.
  async function commit(quiet = false) {
    if (!game || !openPath || !dirty || editor.scriptName() !== openPath) return true;
    const format = openFormat || $('format').value;
    const file = await editor.compose(format);
    if (!file.ok) {
      editor.showProblems(file.problems, t('saveProblemsTitle', file.problems.length));
      return false;
    }
    // Into the file read, under its own name (`ch01.TXT` stays so).
    const at = openFile && format === openFormat ? openFile : `${stem(openPath)}.${format}`;
    await call('gameWrite', [at, file.bytes]);
    openFormat = format;
    openFile = at;
    dirty = false;
    if (!quiet) await refresh();
    // The file is the one read with only the entries typed into written
    // again; where it could not be edited in place, the log says so.
    if (file.made === 'anew') log(t('madeAnew', `${game.folders.translations}/${at}`, file.why));
    return true;
  }

  // A zip of `files` ({ path, bytes }) under the folder `name`, deflated
  // at `level` (0: stored), 256 KiB at a time, in tasks of about 20 ms;
  // the status line says how far it has come. fflate deflates such a
  // piece in one call of 20 to 60 ms, so each file is deflated in a Worker
  // of fflate's own (AsyncZipDeflate: the same code given the same pieces,
  // so the same bytes), a few files at once; the page only sums each
  // file's CRC and hands its pieces over.
  function zipInParts(files, name, level) {
    const piece = 256 * 1024;
    const deflating = 4;  // files in fflate's Workers at once
    return new Promise((resolve, reject) => {
      // The zip's bytes as Blobs of some 1 MiB each (some 5 ms to make):
      // one Blob of all its parts copied tens of MiB in one task.
      const blobs = [];
      let parts = [], held = 0;
      let done = 0, failed = false, wake = () => {};
      const zip = new fflate.Zip((err, part, final) => {
        if (err) { failed = true; wake(); reject(err); return; }
        parts.push(part);
        held += part.length;
        if (held < 1 << 20 && !final) return;
        blobs.push(new Blob(parts));
        parts = [];
        held = 0;
        if (final) resolve(new Blob(blobs, { type: 'application/zip' }));
      });
      (async () => {
        let started = performance.now();
        const shown = () => editor.status(t('zipping', `${name}.zip`, done, files.length));
        for (let k = 0; k < files.length && !failed; ++k) {
          const { path, bytes } = files[k];
          if (level && k - done >= deflating) {
            await new Promise((r) => { wake = r; });
            if (failed) return;
            shown();
            started = performance.now();
          }
          const entry = level ? new fflate.AsyncZipDeflate(`${name}/${path}`, { level })
            : new fflate.ZipPassThrough(`${name}/${path}`);
          zip.add(entry);
          const zipped = entry.ondata;
          entry.ondata = (err, data, final) => {
            zipped(err, data, final);
            if (final && !err) { ++done; wake(); }
          };
          for (let at = 0, last = false; !last; at += piece) {
            last = at + piece >= bytes.length;
            // A piece deflated is a copy: its buffer is given to the Worker.
            entry.push(level ? bytes.slice(at, at + piece) : bytes.subarray(at, at + piece), last);
            if (performance.now() - started > 20) {
              shown();
              await editor.nextTask();
              started = performance.now();
            }
          }
        }
        await editor.nextTask();
        zip.end();
      })().catch(reject);
    });
  }

  // The files of one of the game's folders as a zip of that folder (of the
  // translations', the translator's files: gameSaved). The translations'
  // are deflated (text, a quarter of its size or less); the
  // new scripts are stored as they are: they go straight into the game's
  // folder, and deflating them took three to four times as long as the
  // insertion, for half the size.
  async function downloadFolder(which) {
    const files = await call(which === 'translations' ? 'gameSaved' : 'gameFiles', [which]);
    const name = game.folders[which];
    editor.download(await zipInParts(files, name, which === 'new' ? 0 : 6), `${name}.zip`, 'application/zip');
    if (which === 'translations') gameSaved();
    editor.status(t('savedGameZip', `${name}.zip`, files.length));
  }

  async function saveTranslations() {
    if (!game || !(await goOnWithoutKept()) || !(await commit())) return;
    if (folderHandle) await saveIntoFolder();
    else await downloadFolder('translations');
  }

  // Writes the translation files that differ from what the chosen folder
  // held back into it (each file whole: the browser puts it in place when
  // it is closed).
  async function saveIntoFolder() {
    if ((await folderHandle.requestPermission({ mode: 'readwrite' })) !== 'granted') {
      editor.status(t('notAllowed', folderHandle.name));
      return;
    }
    const files = await call('gameSaved', []);
    let written = 0;
    for (const f of files) {
      const held = folderHeld.get(f.path);
      if (held && held.length === f.bytes.length && held.every((b, k) => b === f.bytes[k])) continue;
      const parts = f.path.split('/');
      let dir = folderHandle;
      for (const part of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(part, { create: true });
      const handle = await dir.getFileHandle(parts[parts.length - 1], { create: true });
      const out = await handle.createWritable();
      await out.write(f.bytes);
      await out.close();
      folderHeld.set(f.path, f.bytes);
      ++written;
    }
    gameSaved();
    editor.status(t('savedIntoFolder', folderHandle.name, written));
  }

  // A folder through the directory picker (`mode` 'read' or 'readwrite'):
  // its handle and its files, each { path, file } within it; null when the
  // translator chose none.
  async function pickFolder(id, mode) {
    let handle;
    try {
      handle = await window.showDirectoryPicker({ id, mode });
    } catch (_) {
      return null;
    }
    const list = [];
    const walk = async (dir, prefix) => {
      for await (const [name, entry] of dir.entries()) {
        if (entry.kind === 'directory') await walk(entry, `${prefix}${name}/`);
        else list.push({ path: `${prefix}${name}`, file: await entry.getFile() });
      }
    };
    await walk(handle, '');
    return { handle, list };
  }

  // The game's folder through the directory picker.
  async function pickGame() {
    const picked = await pickFolder('quarlen-game', 'read');
    if (picked) await openFolder({ name: picked.handle.name, list: picked.list }, false);
  }

  // The translations' folder through the directory picker: read, and kept
  // to save back into.
  async function pickTranslations() {
    if (!game) { editor.status(t('openGameFirst')); return; }
    const picked = await pickFolder('quarlen-translations', 'readwrite');
    if (!picked) return;
    const { handle, list } = picked;
    const translations = await read(list, isTranslationFile);
    // What the folder held, kept here: the files themselves go to the Worker.
    const held = new Map(translations.map((f) => [f.path, f.bytes.slice()]));
    await openTranslations(translations, handle.name);
    folderHandle = handle;
    folderHeld = held;
  }

  // The new scripts, as `quarlen insert` (or with --partial) writes them
  // over the translation files that Save translations gives.
  async function downloadGame() {
    if (!game || !(await goOnWithoutKept()) || !(await commit())) return;
    const partial = $('game-partial').checked;
    const run = await asStep(t('inserting', game.folders.game),
                             () => call('gameInsert', [{ cp: codepage(), partial }]));
    showLog(run);
    const lines = (run.err).split('\n').filter((l) => l !== '');
    if (run.status !== 0 && !(partial && run.status === 1 && /\(--partial\)$/.test(lines[lines.length - 1] || ''))) {
      showRefused(lines);
      return;
    }
    await downloadFolder('new');
  }

  // `quarlen fill` over the game: what it translates once goes where it
  // is missing, a speaker's new name to all the speaker's records.
  async function fillGame() {
    if (!game || !(await commit())) return;
    const run = await asStep(t('filling', game.folders.game), () => call('gameRun', ['fill', { cp: codepage() }]));
    await refresh(run);
    if (openPath) {
      const path = openPath;
      openPath = '';
      await openScript(path);
    }
  }

  // How many texts (or names) of the game's other scripts lack the
  // translation of a key of hash `hash` (see the editor's identical lines).
  const identical = (hash) => (isOpen() ? call('gameIdentical', [hash, openPath]) : 0);

  // `quarlen fill` given the translation `text` of entry `entry` of the
  // open script (its text, or with `isName` its speaker's name), once its
  // fields are written into the game: every line of the game that lacks
  // it takes it, where it fits. { filled, files, left } as fill's summary
  // counts them (a file it could not fill is named in the log), or null
  // when it did not run.
  async function fillGiven(entry, isName, text) {
    if (!isOpen() || !(await commit(true))) return null;
    const given = [{ script: openPath, entry, name: isName, text }];
    const run = await asStep(t('filling', game.folders.game), () => call('gameRun', ['fill', { cp: codepage(), given }]));
    await refresh(run);
    const m = / (\d+) filled in (\d+) files?, (\d+) left /.exec(run.err);
    return m ? { filled: Number(m[1]), files: Number(m[2]), left: Number(m[3]) } : null;
  }

  // The script after the open one (in the list's order, round) that is not
  // all translated: opened, its first untranslated entry focused. False
  // when there is none.
  function nextUntranslated() {
    if (!game) return false;
    const at = game.rows.findIndex((r) => r.name === openPath);
    for (let k = 1; k < game.rows.length; ++k) {
      const row = game.rows[(at + k) % game.rows.length];
      if (!row.started || row.translated < row.entries) { openScript(row.name); return true; }
    }
    return false;
  }

  // ---- the keys ----------------------------------------------------------

  // The problems of a new game not made, from the lines of `quarlen
  // insert`: each that names a translation file of the game (`FILE: line
  // N, LABEL: message`) or a script of it leads to that script, and to its
  // entry where it names one (problems.js); the list takes the focus.
  function showRefused(lines) {
    const byStem = new Map(game.rows.map((r) => [stem(r.name), r.name]));
    const problems = lines.map((line) => problemOf(line, byStem));
    const named = problems.filter((p) => p.script).length;
    editor.showProblems(problems, t('gameProblemsTitle', named || lines.length));
    editor.status(t('gameRefused'));
    $('problem-list').focus();
  }

  // One line of quarlen's as a problem: { line, label, message, text },
  // and `script`, the script of the game it is about, where it names one
  // (`byStem`: the scripts by their paths without `.s`).
  function problemOf(text, byStem) {
    const p = { line: 0, label: '', message: text, text };
    const { translations, game: gameFolder } = game.folders;
    if (text.startsWith(`${translations}/`)) {
      // The file's extension is the first that ends before ': '.
      const m = /^(.+?)\.[A-Za-z0-9]+: (?:line (\d+)(?:, |: ))?(?:(\d+[^:]*): )?(.*)$/.exec(text.slice(translations.length + 1));
      if (m && byStem.has(m[1])) {
        return { ...p, script: byStem.get(m[1]), line: Number(m[2] || 0), label: m[3] || '', message: m[4] };
      }
    }
    const quoted = /'([^']+)'/.exec(text);
    if (quoted && quoted[1].startsWith(`${gameFolder}/`)) {
      const path = quoted[1].slice(gameFolder.length + 1);
      if (game.rows.some((r) => r.name === path)) return { ...p, script: path };
    }
    return p;
  }

  // The keys of the list of scripts: the arrows and Home/End go from
  // script to script, Enter opens the one focused and puts the focus into
  // its first field to translate.
  function listKey(event) {
    const button = event.target.closest && event.target.closest('#game-scripts .script');
    if (!button || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      openScript(button.textContent).then(() => {
        if (editor.scriptName() === button.textContent && !$('rows').contains(document.activeElement)) {
          editor.focusFirstUntranslated();
        }
      });
      return;
    }
    const buttons = scriptButtons();
    const at = buttons.indexOf(button);
    const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: buttons.length - 1 }[event.key];
    if (to === undefined) return;
    event.preventDefault();
    const next = buttons[Math.max(0, Math.min(buttons.length - 1, to))];
    rove(next);
    next.focus();
  }

  // Alt+L: the focus to the list of scripts, on the open one (or the one
  // focused there last).
  function toList(event) {
    if (!game || $('game').hidden || !event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (event.code !== 'KeyL' && event.key !== 'l' && event.key !== 'L') return;
    event.preventDefault();
    const button = scriptButtons().find((b) => b.tabIndex === 0);
    if (button) button.focus();
  }

  // ---- files in -----------------------------------------------------------

  // A folder's files chosen through an input with webkitdirectory: the
  // folder's name, and each file with its path inside it.
  async function fromFolderInput(files) {
    files = Array.from(files);
    const name = files.length ? files[0].webkitRelativePath.split('/')[0] : '';
    const list = [];
    for (const f of files) {
      const path = f.webkitRelativePath.split('/').slice(1).join('/');
      if (path) list.push({ path, file: f });
    }
    return { name, list };
  }

  // Reads the files of a list that are wanted (scripts, or translation
  // files) into { path, bytes }, all at once.
  async function read(list, wanted) {
    return Promise.all(list.filter(({ path }) => wanted(path))
      .map(async ({ path, file, bytes }) => ({ path, bytes: bytes || new Uint8Array(await file.arrayBuffer()) })));
  }

  // The most a zip's member and all its members may unpack to, in bytes,
  // and to how many times its packed bytes (deflate packs 1032 to 1 at
  // best, as the native workbook reader weighs it); window.quarlenLimits
  // may lower them (script: a member, zip: all of them), as the tests do.
  const MiB = 1024 * 1024;
  const own = window.quarlenLimits || {};
  const zipLimits = { member: own.script || 64 * MiB, total: own.zip || 1024 * MiB, ratio: 1100 };

  // Unpacks the zip `file` in a Worker of its own (zip_worker.js), which
  // weighs each member before and while it is inflated: its answer.
  async function unpacked(file) {
    const data = await file.arrayBuffer();
    const url = URL.createObjectURL(new Blob([`(${quarlenZipWorkerMain.toString()})()`], { type: 'text/javascript' }));
    const worker = new Worker(url);
    try {
      return await new Promise((resolve) => {
        worker.onmessage = (e) => resolve(e.data);
        worker.onerror = (e) => { e.preventDefault(); resolve({ ok: false, why: 'damaged', member: '' }); };
        worker.postMessage({ data, limits: zipLimits }, [data]);
      });
    } finally {
      worker.terminate();
      URL.revokeObjectURL(url);
    }
  }

  // A zip's files: a folder zipped whole (game.zip holding game/...) is
  // that folder; otherwise the zip is the folder itself. Null, the status
  // line naming the zip and its member, when the zip is refused.
  async function fromZip(file) {
    editor.status(t('opening', file.name));
    const reply = await unpacked(file);
    if (!reply.ok) {
      editor.status(t(`zip_${reply.why}`, file.name, reply.member, reply.size, reply.limit));
      return null;
    }
    let list = reply.files;
    let name = file.name.replace(/\.zip$/i, '');
    const top = list.length && list.every((f) => f.path.startsWith(`${name}/`));
    if (top) list = list.map((f) => ({ path: f.path.slice(name.length + 1), bytes: f.bytes }));
    return { name, list };
  }

  // The translations' folder's files: each script's, the records, and the
  // team's quarlen.toml and glossary at its top.
  const isTranslationFile = (path) => editor.formats().includes(extension(path)) || /(^|\/)\.[^/]*\.quarlen$/.test(path) ||
    /^(quarlen\.toml|glossary\.(tsv|csv|tbx))$/i.test(path);

  // A folder (or zip) chosen or dropped: a game when it holds scripts,
  // else the open game's translations.
  async function openFolder({ name, list }, asTranslations) {
    editor.status(t('opening', name));
    if (!asTranslations && list.some((f) => isScript(f.path))) {
      await openGame(await read(list, isScript), [], { game: name });
    } else {
      await openTranslations(await read(list, isTranslationFile), name);
    }
  }

  // From the editor's Open script or a drop: a zip, or several scripts at
  // once, are a game. True when the files were taken.
  async function takes(files) {
    const zip = files.find((f) => /\.zip$/i.test(f.name));
    if (zip) {
      const folder = await fromZip(zip);
      if (folder) await openFolder(folder, false);
      return true;
    }
    const scripts = files.filter((f) => isScript(f.name));
    if (scripts.length < 2) return false;
    const list = files.map((f) => ({ path: f.name, file: f }));
    await openGame(await read(list, isScript), await read(list, isTranslationFile), { game: 'game' });
    return true;
  }

  // A folder dropped on the page, read through its entries. True when
  // the drop holds one.
  function dropped(transfer) {
    const items = transfer && transfer.items ? Array.from(transfer.items) : [];
    const entry = items.map((i) => i.webkitGetAsEntry && i.webkitGetAsEntry()).find((e) => e && e.isDirectory);
    if (!entry) return false;
    const list = [];
    // Its files, each read as the browser hands them out; one it cannot
    // read, or a folder it cannot list, is named, and nothing is opened
    // (a game without a file of it is not the translator's game).
    const walk = (dir, prefix) => new Promise((resolve, reject) => {
      const reader = dir.createReader();
      const next = () => reader.readEntries(async (batch) => {
        try {
          if (!batch.length) { resolve(); return; }
          for (const e of batch) {
            const at = `${prefix}${e.name}`;
            if (e.isDirectory) await walk(e, `${at}/`);
            else list.push({ path: at, file: await new Promise((r, j) => e.file(r, () => j(at))) });
          }
          next();
        } catch (at) {
          reject(at);
        }
      }, () => reject(prefix || entry.name));
      next();
    });
    walk(entry, '').then(() => openFolder({ name: entry.name, list }, false),
                         (at) => editor.status(t('notRead', entry.name, at)));
    return true;
  }

  // ---- wiring --------------------------------------------------------------

  // Where the browser has the directory picker, it chooses the folders, and
  // the translations' is saved back into; elsewhere the input chooses
  // them, and the translations save as a zip.
  const hasPicker = () => typeof window.showDirectoryPicker === 'function';
  $('open-game-button').addEventListener('click', () => {
    if (hasPicker()) pickGame(); else $('open-game').click();
  });
  $('open-translations-button').addEventListener('click', () => {
    if (hasPicker()) pickTranslations(); else $('open-translations').click();
  });
  $('open-game').addEventListener('change', async (e) => {
    const folder = await fromFolderInput(e.target.files);
    e.target.value = '';
    await openFolder(folder, false);
  });
  $('open-translations').addEventListener('change', async (e) => {
    const folder = await fromFolderInput(e.target.files);
    e.target.value = '';
    await openFolder(folder, true);
  });
  $('save-translations').addEventListener('click', saveTranslations);
  $('game-kept-restore').addEventListener('click', restoreKept);
  $('game-kept-dismiss').addEventListener('click', dismissKept);
  $('game-kept-all-restore').addEventListener('click', restoreGameKept);
  $('game-kept-all-dismiss').addEventListener('click', () => { $('game-kept-all').hidden = true; });
  $('download-game').addEventListener('click', downloadGame);
  $('fill-game').addEventListener('click', fillGame);
  $('codepage').addEventListener('change', () => { if (game) refresh(); });
  document.addEventListener('quarlen-changed', () => {
    if (game && openPath && editor.scriptName() === openPath && !dirty) { dirty = true; showList(); }
  });
  $('language').addEventListener('change', () => { if (game) showList(); });
  $('game-scripts').addEventListener('keydown', listKey);
  $('game-scripts').addEventListener('focusin', (e) => {
    if (e.target.classList.contains('script')) rove(e.target);
  });
  document.addEventListener('keydown', toList);

  // What the editor asks: whether its script is one of the game's, the
  // next one's untranslated entries, a zip or scripts chosen, a drop, the
  // game's translations saved (Ctrl+S in a script of the game). The
  // search and replace across the game (game_find.js, in #game-find
  // beside the list) takes the scripts' rows, opens the one it finds,
  // writes the open script's fields into the game before it works and
  // shows the scripts' progress anew after.
  window.quarlenGame = {
    open: isOpen, nextUntranslated, takes, dropped, identical, fillGiven, saveTranslations,
    rows: () => (game ? game.rows : []),
    openScript: (path) => openScript(path),
    openPath: () => openPath,
    read: (path) => call('gameRead', ['translations', path]),
    commit, refresh: () => (game ? refresh() : null),
  };
})();
