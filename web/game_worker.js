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
  const COMMANDS = { extract: 0, check: 1, insert: 2, fill: 3 };
  // worker.js's table: in the Worker it stands before this file.
  const FORMATS = typeof QUARLEN_FORMATS !== 'undefined' ? QUARLEN_FORMATS : require('./worker.js').QUARLEN_FORMATS;
  const MERGE = '.quarlen-merge';  // where gameMerge works, beside the folders
  // The folders' names: the game's, its translations' and the new scripts'.
  let folders = { game: 'game', translations: 'translations', new: 'new' };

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
    const parts = path.split('/');
    let at = ROOT;
    for (const part of parts.slice(0, -1)) {
      at += `/${part}`;
      if (!FS.analyzePath(at).exists) FS.mkdir(at);
    }
    FS.writeFile(`${ROOT}/${path}`, bytes, { canOwn: true });
  }

  // Every regular file under `folder` (relative to ROOT), as { path, bytes }
  // with paths relative to it, in the order of their paths.
  function filesUnder(folder) {
    const files = [];
    const walk = (dir, prefix) => {
      for (const name of FS.readdir(dir)) {
        if (name === '.' || name === '..') continue;
        const full = `${dir}/${name}`;
        const mode = FS.stat(full).mode;
        if (FS.isDir(mode)) walk(full, `${prefix}${name}/`);
        else if (FS.isFile(mode)) files.push({ path: `${prefix}${name}`, bytes: FS.readFile(full) });
      }
    };
    if (FS.analyzePath(`${ROOT}/${folder}`).exists) walk(`${ROOT}/${folder}`, '');
    return files.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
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

  // Runs command `command` on GAME, TRANSLATIONS and NEW (`paths`,
  // relative to ROOT).
  function run(command, { cp = 0, format = 'txt', partial = false }, paths) {
    FS.chdir(ROOT);
    const bytes = new TextEncoder().encode(paths.map((p) => `${p}\0`).join(''));
    const ptr = Module._malloc(bytes.length);
    Module.HEAPU8.set(bytes, ptr);
    const status = Module._qw_game_run(COMMANDS[command], cp, FORMATS[format], partial ? 1 : 0,
                                       ptr, bytes.length);
    Module._free(ptr);
    return {
      status,
      out: text(Module._qw_game_out(), Module._qw_game_out_size()),
      err: text(Module._qw_game_err(), Module._qw_game_err_size()),
    };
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
      const game = scripts ? folderName(names.game, 'game', [MERGE]) : folders.game;
      const tr = folderName(names.translations, 'translations', [MERGE, game]);
      const made = folderName(names.new || `${game}_new`, 'new', [MERGE, game, tr]);
      folders = { game, translations: tr, new: made };
      if (scripts) FS.mkdir(`${ROOT}/${game}`);
      FS.mkdir(`${ROOT}/${tr}`);
      for (const f of scripts || []) writeFile(`${game}/${f.path}`, f.bytes);
      for (const f of translations) writeFile(`${tr}/${f.path}`, f.bytes);
      return folders;
    },

    // Runs a command of the quarlen program ('extract', 'check', 'insert',
    // 'fill') over the game: its status and its lines, as the program
    // prints them.
    gameRun(command, options = {}) {
      if (command === 'insert') removeTree(`${ROOT}/${folders.new}`);
      return run(command, options, [folders.game, folders.translations, folders.new]);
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

    // check's table read into rows, with the run's status and lines.
    gameCheck(cp = 0) {
      const run = api.gameRun('check', { cp });
      return { ...run, ...(run.status === 2 ? { rows: [], total: '', share: '' } : progressRows(run.out)) };
    },

    // The files of the game's folder ('game'), its translations'
    // ('translations') or its new scripts' ('new').
    gameFiles(which) { return filesUnder(folders[which]); },

    // One file of one of those folders, or null.
    gameRead(which, path) {
      const full = `${ROOT}/${folders[which]}/${path}`;
      return FS.analyzePath(full).exists ? FS.readFile(full) : null;
    },

    // Writes a translation file into the game's translations.
    gameWrite(path, bytes) { writeFile(`${folders.translations}/${path}`, bytes); return true; },

    // Writes more files ({ path, bytes }) into the folder `which` ('game'
    // or 'translations') of the game loaded: a large game crosses in parts.
    gameAdd(which, files) {
      for (const f of files) writeFile(`${folders[which]}/${f.path}`, f.bytes);
      return true;
    },

    // The folders' names.
    gameFolders() { return folders; },
  };
  return api;
}

if (typeof module !== 'undefined' && module.exports) module.exports = { quarlenGameApi };
