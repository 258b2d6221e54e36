// The Worker's calls on a whole game: the game's scripts and its
// translation files are written into the module's in-memory file system,
// in folders named as the translator's, and the quarlen program's own
// commands (web/game_bindings.cc) run over them; what they write is read
// back from there. Nothing of a game's layout is worked out here.

// The calls over one instance of the module. Under Node (the tests) this
// file is required beside worker.js; in the Worker it is bundled after it.
function quarlenGameApi(Module) {
  const FS = Module.FS;
  const ROOT = '/game-work';
  // worker.js's table: in the Worker it stands before this file.
  const worker = typeof quarlenFormatNumbers !== 'undefined' ? { quarlenFormatNumbers, quarlenDecode } : require('./worker.js');
  const FORMATS = worker.quarlenFormatNumbers(Module);
  const decode = worker.quarlenDecode;
  const MERGE = '.quarlen-merge';  // where gameMerge works, beside the folders
  const ASIDE = '.quarlen-aside';  // where insert's run sets the files made aside
  // The folders' names: the game's, its translations' and the new scripts'.
  let folders = { game: 'game', translations: 'translations', new: 'new' };

  // A command's progress (files done of their total, the one at hand),
  // posted to the page from the Worker at most ten times a second and at
  // its last file; under Node, where there is no page, dropped.
  let posted = 0;
  Module.onGameProgress = (files, total, current) => {
    if (typeof WorkerGlobalScope === 'undefined') return;
    const now = Date.now();
    if (files < total && now - posted < 100) return;
    posted = now;
    self.postMessage({ progress: { files, total, current } });
  };

  const utf8 = (bytes) => new TextDecoder().decode(bytes);
  const text = (ptr, size) => utf8(Module.HEAPU8.subarray(ptr, ptr + size));

  function removeTree(path) {
    if (!FS.analyzePath(path).exists) return;
    if (FS.isDir(FS.stat(path).mode)) {
      for (const name of FS.readdir(path)) {
        if (name !== '.' && name !== '..') removeTree(`${path}/${name}`);
      }
      FS.rmdir(path);
    } else {
      FS.unlink(path);
    }
  }

  // Writes `bytes` at `path` under ROOT, making its folders. The file
  // system keeps `bytes` themselves as the file, uncopied (unless they lie
  // in the module's memory): they are given away, as every caller's are,
  // sent over to the Worker or made for the file.
  function writeFile(path, bytes) {
    makeFolders(path);
    FS.writeFile(`${ROOT}/${path}`, bytes, { canOwn: true });
  }

  // Makes the folders under ROOT that the file at `path` lies in.
  function makeFolders(path) {
    let at = ROOT;
    for (const part of path.split('/').slice(0, -1)) {
      at += `/${part}`;
      if (!FS.analyzePath(at).exists) FS.mkdir(at);
    }
  }

  // Every regular file under `folder` (relative to ROOT), as { path, bytes }
  // with paths relative to it, in the order of their paths; without their
  // bytes unless `read`.
  function filesUnder(folder, read = true) {
    const files = [];
    const walk = (dir, prefix) => {
      for (const name of FS.readdir(dir)) {
        if (name === '.' || name === '..') continue;
        const full = `${dir}/${name}`;
        const mode = FS.stat(full).mode;
        if (FS.isDir(mode)) walk(full, `${prefix}${name}/`);
        else if (FS.isFile(mode)) files.push({ path: `${prefix}${name}`, bytes: read ? FS.readFile(full) : null });
      }
    };
    if (FS.analyzePath(`${ROOT}/${folder}`).exists) walk(`${ROOT}/${folder}`, '');
    return files.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  }

  // The translation files that the page's extract made for the scripts
  // that had none, by their paths within the translations' folder, each
  // with the number of its node as extract left it. They are the page's,
  // to show those scripts in the editor and for fill to fill: not the
  // translator's until something is written into them (what is typed, a
  // fill, a replacement), so that Save translations leaves them out and
  // the new game's insert (gameInsert) takes their scripts for scripts
  // without a file, as `quarlen insert` does over the files saved. A
  // record `.NAME.quarlen` goes with its file.
  let made = new Map();
  // The number of the node of the translation file at `path` (a file
  // written anew by the program is a new node), or -1 for none.
  const nodeOf = (path) => {
    const full = `${ROOT}/${folders.translations}/${path}`;
    return FS.analyzePath(full).exists ? FS.stat(full).ino : -1;
  };
  // The file whose record is at `path`; `path` itself when it is no record.
  const ownerOf = (path) => path.replace(/(^|\/)\.([^/]+)\.quarlen$/, '$1$2');
  // Whether the translation file at `path` is one made and left untouched.
  function untouched(path) {
    const owner = ownerOf(path);
    const same = (p) => made.has(p) && made.get(p) === nodeOf(p);
    return same(path) && (owner === path || same(owner));
  }

  // Runs `work` with the translation files made and left untouched moved
  // out of the translations' folder, and puts them back after.
  function withoutMade(work) {
    const aside = [...made.keys()].filter(untouched);
    const move = (from, to, path) => {
      makeFolders(`${to}/${path}`);
      FS.rename(`${ROOT}/${from}/${path}`, `${ROOT}/${to}/${path}`);
    };
    for (const path of aside) move(folders.translations, ASIDE, path);
    try {
      return work();
    } finally {
      for (const path of aside) move(ASIDE, folders.translations, path);
      removeTree(`${ROOT}/${ASIDE}`);
    }
  }

  // A folder's name as the translator sees it: one part, and unlike the
  // other two.
  function folderName(name, fallback, taken) {
    let n = String(name || '').replace(/[/\\\0]/g, '_');
    if (n === '' || n === '.' || n === '..') n = fallback;
    while (taken.includes(n)) n += '_';
    return n;
  }

  // The rows of check's table (see ProgressTable in app/game_commands.cc):
  // per script its name and its counts ('-' not started), its problems.
  function progressRows(out) {
    const lines = out.split('\n').filter((l) => l !== '');
    const rows = [];
    const columns = ['entries', 'translated', 'renamed', 'unchanged', 'review', 'notes'];
    for (const line of lines.slice(1, -2)) {
      let rest = line;
      let problems = null;
      const notStarted = / {2}not started$/.exec(rest);
      if (notStarted) rest = rest.slice(0, notStarted.index);
      const tokens = [];
      for (let k = 0; k < (notStarted ? 6 : 7); ++k) {
        const m = / +(\S+)$/.exec(rest);
        tokens.unshift(m[1]);
        rest = rest.slice(0, m.index);
      }
      if (!notStarted) problems = Number(tokens.pop());
      const row = { name: rest, started: !notStarted, problems };
      columns.forEach((c, k) => { row[c] = tokens[k] === '-' ? null : Number(tokens[k]); });
      rows.push(row);
    }
    return { rows, total: lines[lines.length - 2] || '', share: lines[lines.length - 1] || '' };
  }

  // Runs the command named `command` ("extract", ...: the program's own
  // names) on GAME, TRANSLATIONS and NEW (`paths`, relative to ROOT); a
  // fill `given` translations ({ script, entry, name, text }) fills in
  // only those.
  function run(command, { cp = 0, format = 'txt', partial = false, given = [] }, paths) {
    FS.chdir(ROOT);
    for (const g of given) {
      const script = new TextEncoder().encode(g.script);
      const sp = Module._malloc(script.length + 1);
      Module.HEAPU8.set(script, sp);
      const up = Module._malloc(2 * g.text.length + 2);
      const units = new Uint16Array(Module.HEAPU8.buffer, up, g.text.length);
      for (let k = 0; k < g.text.length; ++k) units[k] = g.text.charCodeAt(k);
      Module._qw_game_give(sp, script.length, g.entry, g.name ? 1 : 0, up, g.text.length);
      Module._free(sp);
      Module._free(up);
    }
    const bytes = new TextEncoder().encode([command, ...paths].map((p) => `${p}\0`).join(''));
    const ptr = Module._malloc(bytes.length);
    Module.HEAPU8.set(bytes, ptr);
    const status = Module._qw_game_run(cp, FORMATS[format], partial ? 1 : 0, ptr, bytes.length);
    Module._free(ptr);
    return {
      status,
      out: text(Module._qw_game_out(), Module._qw_game_out_size()),
      err: text(Module._qw_game_err(), Module._qw_game_err_size()),
    };
  }

  // What each script's translation file lacks, as fill reads it (see
  // gameIdentical), by the script's path without its extension: kept
  // until a file of the game is written.
  let wanted = new Map();
  const stemOf = (path) => path.replace(/\.[^./]*$/, '');

  // The hashes of what the translation file of the game's script at
  // `path` lacks: low and high numbers, sorted (none without a file).
  function wantedOf(path) {
    const stem = stemOf(path);
    if (wanted.has(stem)) return wanted.get(stem);
    let hashes = new Uint32Array(0);
    const found = api.gameTranslationOf(path);
    if (found) {
      const { format, bytes: file } = found;
      const script = FS.readFile(`${ROOT}/${folders.game}/${path}`);
      const sp = Module._malloc(script.length + 1);
      Module.HEAPU8.set(script, sp);
      const fp = Module._malloc(file.length + 1);
      Module.HEAPU8.set(file, fp);
      const n = Module._qw_game_wanted(FORMATS[format], sp, script.length, fp, file.length);
      Module._free(sp);
      Module._free(fp);
      hashes = new Uint32Array(Module.HEAPU8.buffer, Module._qw_game_wanted_hashes(), 2 * n).slice();
    }
    wanted.set(stem, hashes);
    return hashes;
  }

  // How many times the hash (low, high) stands in `hashes` (as wantedOf).
  function countOf(hashes, low, high) {
    const below = (k) => hashes[2 * k + 1] < high || (hashes[2 * k + 1] === high && hashes[2 * k] < low);
    let lo = 0, hi = hashes.length / 2;
    while (lo < hi) { const mid = (lo + hi) >> 1; if (below(mid)) lo = mid + 1; else hi = mid; }
    let n = 0;
    for (let k = lo; 2 * k < hashes.length && hashes[2 * k] === low && hashes[2 * k + 1] === high; ++k) ++n;
    return n;
  }

  // Each script's translation file, by the script's path within the game:
  // { format, path, keepsRecord }, the first of its files as the quarlen
  // program lists them. Found once for the whole game, anew after the folders change.
  let filesOf = null;
  function translationIndex() {
    if (filesOf) return filesOf;
    FS.chdir(ROOT);
    const keys = Module.quarlenTables.formats.map((f) => f.key);
    const bytes = new TextEncoder().encode(`${folders.game}\0${folders.translations}\0`);
    const ptr = Module._malloc(bytes.length);
    Module.HEAPU8.set(bytes, ptr);
    const found = decode(Module, Module._qw_game_translation_files(ptr, bytes.length));
    Module._free(ptr);
    filesOf = new Map(found.map((s) => [s.script, { format: keys[s.files[0].format], path: s.files[0].path,
                                                     keepsRecord: s.files[0].keepsRecord }]));
    return filesOf;
  }

  const api = {
    // Makes the game anew: its scripts and its translation files, each
    // { path, bytes } within its folder (the bytes given away: the folders
    // keep them), and the folders' names. With `scripts` null the game's
    // folder stays as it was loaded, under its name, and only the other
    // folders are made anew.
    gameLoad(scripts, translations, names = {}) {
      FS.chdir('/');
      if (scripts) {
        removeTree(ROOT);
        FS.mkdir(ROOT);
      } else {
        for (const name of FS.readdir(ROOT)) {
          if (name !== '.' && name !== '..' && name !== folders.game) removeTree(`${ROOT}/${name}`);
        }
      }
      FS.chdir(ROOT);
      const game = scripts ? folderName(names.game, 'game', [MERGE, ASIDE]) : folders.game;
      const tr = folderName(names.translations, 'translations', [MERGE, ASIDE, game]);
      const fresh = folderName(names.new || `${game}_new`, 'new', [MERGE, ASIDE, game, tr]);
      folders = { game, translations: tr, new: fresh };
      wanted = new Map();
      filesOf = null;
      made = new Map();
      if (scripts) FS.mkdir(`${ROOT}/${game}`);
      FS.mkdir(`${ROOT}/${tr}`);
      for (const f of scripts || []) writeFile(`${game}/${f.path}`, f.bytes);
      for (const f of translations) writeFile(`${tr}/${f.path}`, f.bytes);
      return folders;
    },

    // Runs a command of the quarlen program ('extract', 'check', 'insert',
    // 'fill') over the game's folders as they are: its status and its
    // lines, as the program prints them. The files extract writes anew
    // are noted as made (see `made`).
    gameRun(command, options = {}) {
      const paths = [folders.game, folders.translations, folders.new];
      if (command === 'insert') {
        removeTree(`${ROOT}/${folders.new}`);
        return run(command, options, paths);
      }
      wanted = new Map();
      // check writes nothing: the files found stay the same.
      if (command !== 'check') filesOf = null;
      if (command !== 'extract') return run(command, options, paths);
      const before = new Set(filesUnder(folders.translations, false).map((f) => f.path));
      const result = run(command, options, paths);
      for (const { path } of filesUnder(folders.translations, false)) {
        if (!before.has(path)) made.set(path, nodeOf(path));
      }
      return result;
    },

    // The new game: `quarlen insert` (`options` as gameRun's) over the
    // translator's files alone, those gameSaved gives, the files made and
    // left untouched set aside while it runs.
    gameInsert(options = {}) {
      return withoutMade(() => api.gameRun('insert', options));
    },

    // The game's script at `path` with `old`, a translation file (of
    // `format`) of an earlier version of it, carried over to it as
    // `quarlen extract` carries a file over to its script, apart from the
    // game's translations: { status, err, file } (the merged file, or null).
    gameMerge(path, old, format) {
      const name = path.split('/').pop();
      const file = `${name.slice(0, -2)}.${format}`;
      removeTree(`${ROOT}/${MERGE}`);
      writeFile(`${MERGE}/${name}`, FS.readFile(`${ROOT}/${folders.game}/${path}`));
      writeFile(`${MERGE}/${file}`, old);
      const result = run('extract', { format }, [`${MERGE}/${name}`, `${MERGE}/${file}`, '']);
      const merged = FS.readFile(`${ROOT}/${MERGE}/${file}`);
      removeTree(`${ROOT}/${MERGE}`);
      // Its lines name the script's work, not the folder it was merged in.
      const err = result.err.split(`'${MERGE}/${file}'`).join(`'${path}'`);
      return { ...result, err, file: result.status === 0 ? merged : null };
    },

    // What opening the game runs over its folders as they are: `quarlen
    // extract` (`options` as gameRun's), then check in code page `cp`:
    // { extract: extract's run, check: gameCheck's }. Where every script
    // has its one translation file and check finds no problem in any, each
    // file still matches its script and extract would leave all of them
    // as they are, byte for byte: it is not run then (extract null). The
    // record extract may write beside a file of a kind that keeps one is
    // the one exception: a game with such a file is extracted always.
    gameOpen(options, cp = 0) {
      const scripts = filesUnder(folders.game, false).filter((f) => /\.s$/i.test(f.path)).length;
      const files = [...translationIndex().values()];
      if (files.length === scripts && !files.some((f) => f.keepsRecord)) {
        const check = api.gameCheck(cp);
        if (check.status === 0) return { extract: null, check };
      }
      const extract = api.gameRun('extract', options);
      return { extract, check: api.gameCheck(cp) };
    },

    // check's table read into rows, with the run's status and lines.
    gameCheck(cp = 0) {
      const run = api.gameRun('check', { cp });
      return { ...run, ...(run.status === 2 ? { rows: [], total: '', share: '' } : progressRows(run.out)) };
    },

    // The files of the game's folder ('game'), its translations'
    // ('translations') or its new scripts' ('new').
    gameFiles(which) { return filesUnder(folders[which]); },

    // The translator's translation files, which Save translations gives:
    // those of the translations' folder but the files made and left
    // untouched.
    gameSaved() {
      const files = filesUnder(folders.translations, false).filter((f) => !untouched(f.path));
      for (const f of files) f.bytes = FS.readFile(`${ROOT}/${folders.translations}/${f.path}`);
      return files;
    },

    // One file of one of those folders, or null.
    gameRead(which, path) {
      const full = `${ROOT}/${folders[which]}/${path}`;
      return FS.analyzePath(full).exists ? FS.readFile(full) : null;
    },

    // The translation file of the game's script at `path`, as the quarlen
    // program finds it (the library's own rule, qw_game_translation_files):
    // { format, path (within the translations' folder), bytes }, or null
    // for none.
    gameTranslationOf(path) {
      const file = translationIndex().get(path);
      if (!file) return null;
      const bytes = api.gameRead('translations', file.path);
      return bytes ? { format: file.format, path: file.path, bytes } : null;
    },

    // Writes a translation file into the game's translations: the
    // translator's from then on.
    gameWrite(path, bytes) {
      writeFile(`${folders.translations}/${path}`, bytes);
      made.delete(path);
      wanted.delete(stemOf(path));
      filesOf = null;
      return true;
    },

    // Writes more files ({ path, bytes }) into the folder `which` ('game'
    // or 'translations') of the game loaded: a large game crosses in parts.
    gameAdd(which, files) {
      wanted = new Map();
      filesOf = null;
      for (const f of files) writeFile(`${folders[which]}/${f.path}`, f.bytes);
      return true;
    },

    // The folders' names.
    gameFolders() { return folders; },

    // How many texts (or names) of the game's scripts but `skip` lack a
    // translation and would take the one of a key of hash `hash` (low,
    // high; see the Worker's identical()): untranslated, not kept for
    // review, by the key's hash as `quarlen fill` reads them.
    gameIdentical(hash, skip = '') {
      let n = 0;
      for (const f of filesUnder(folders.game, false)) {
        if (/\.s$/i.test(f.path) && f.path !== skip) n += countOf(wantedOf(f.path), hash[0], hash[1]);
      }
      return n;
    },
  };
  return api;
}

if (typeof module !== 'undefined' && module.exports) module.exports = { quarlenGameApi };
