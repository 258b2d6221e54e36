// The Worker's search and replace across a whole game: every script of
// the game's folder is opened in the module in turn, with its translation
// file from the game's translations, and searched as search.js searches
// one script; a replacement is measured by the library before it is made,
// and a script's file with replacements is composed by the library and
// written back into the game's translations, where the editor's changes
// go. The script the editor has open is set aside in the module
// meanwhile, with all it was given (its translation file read, marks of
// review cleared or set), and taken back after, so that the editor goes
// on as before.

// The calls over `api`, the Worker's calls on one script and on the game
// (worker.js and game_worker.js).
function quarlenGameFindApi(api) {
  const Search = typeof QuarlenSearch !== 'undefined' ? QuarlenSearch : require('./search.js').QuarlenSearch;
  const Catalogue = typeof QuarlenCatalogue !== 'undefined' ? QuarlenCatalogue : require('./catalogue.js').QuarlenCatalogue;
  let found = [];  // the last search's results, handed out a page at a time

  // The game's script at `path` opened in the module with its translation
  // file: the script as search.js takes it, with its file's format and its
  // path in the translations' folder (null when it has none) and its
  // catalogue.
  function scriptAt(path) {
    const cat = api.open(api.gameRead('game', path), path);
    const texts = new Array(cat.count).fill(null), names = new Array(cat.count).fill(null);
    const marked = new Set();
    const found = api.gameTranslationOf(path);
    const format = found ? found.format : null;
    const file = found ? found.path : null;
    if (found) {
      const read = api.read(found.bytes, format);
      for (const e of read.edits.concat(read.reviews)) { texts[e.entry] = e.text; names[e.entry] = e.name; }
      for (const r of read.reviews) marked.add(r.entry);
    }
    return {
      cat, format, file, texts, names,
      script: Catalogue.script(cat, (i) => texts[i], (i) => names[i], (i) => marked.has(i)),
    };
  }

  // The game's scripts, by their paths, in the order of check's table.
  const scriptPaths = () => api.gameFiles('game').map((f) => f.path).filter((p) => /\.s$/i.test(p));

  // Runs `each(path)` over every script of the game, then gives the
  // editor's script back to the module.
  function overScripts(each, skip = '') {
    api.setAside();
    try {
      for (const path of scriptPaths()) if (path !== skip) each(path);
    } finally {
      api.takeBack();
    }
  }

  return {
    // The speakers of the whole game ("[name]"), each once, in the order
    // they first speak.
    gameSpeakers() {
      const seen = new Set();
      overScripts((path) => { for (const s of Search.speakers(scriptAt(path).script)) seen.add(s); });
      return [...seen];
    },

    // Finds `query` (case aside) in every script of the game: in the
    // references (speaker and text), the translations (text and name) or
    // both (`where`: 'references', 'translations', 'all'), among the
    // entries `filters` keeps (search.js); an empty query finds every
    // entry they keep. Returns how many were found; gameFound hands them
    // out.
    gameFind(query, where, filters) {
      const q = String(query || '').toLowerCase();
      const has = (s) => s != null && s.toLowerCase().includes(q);
      found = [];
      overScripts((path) => {
        const { script } = scriptAt(path);
        for (let i = 0; i < script.count; ++i) {
          if (!Search.keeps(script, i, filters)) continue;
          const inReference = where !== 'translations' && has(script.speaker(i) + script.reference(i));
          const inTranslation = where !== 'references' && (has(script.text(i)) || has(script.name(i)));
          if (!inReference && !inTranslation) continue;
          found.push({ path, entry: i, label: script.label(i), speaker: script.speaker(i),
                       reference: script.reference(i), text: script.text(i), name: script.name(i),
                       review: script.review(i), inName: !inReference && !has(script.text(i)) });
        }
      });
      return found.length;
    },

    // The results of the last search from `from`, `n` of them.
    gameFound(from, n) { return found.slice(from, from + n); },

    // Replaces `find` by `by` (as it is) in every translated text and name
    // that `filters` keeps, in every script of the game but `skip` (the
    // one the editor has open, which replaces in its own fields). Each
    // replacement is measured in code page `cp` first: one over its budget
    // is not made, and is handed back in `refused` with the library's
    // words. A script with replacements has its file composed again in its
    // own format and written into the game's translations; one its format
    // cannot hold is left as it was, its problems in `problems`.
    gameReplace(find, by, filters, cp, skip) {
      const result = { made: 0, written: [], refused: [], problems: [] };
      overScripts((path) => {
        const { cat, format, file: at, texts, names, script } = scriptAt(path);
        if (!format) return;
        const planned = Search.plan(script, find, by, filters);
        const fits = [];
        for (const r of planned) {
          const m = api.measure(r.entry, r.isName, cp, r.after);
          if (m.fits) { fits.push(r); continue; }
          result.refused.push({ path, entry: r.entry, isName: r.isName, label: script.label(r.entry),
                                bytes: m.bytes, over: m.over, budget: cat.budgets[2 * r.entry + (r.isName ? 1 : 0)] });
        }
        if (!fits.length) return;
        for (const r of fits) (r.isName ? names : texts)[r.entry] = r.after;
        const file = api.compose(format, texts, names);
        if (!file.ok) {
          for (const p of file.problems) result.problems.push({ path, text: p.text });
          return;
        }
        api.gameWrite(at, file.bytes);
        result.made += fits.length;
        result.written.push(path);
      }, skip);
      return result;
    },
  };
}

if (typeof module !== 'undefined' && module.exports) module.exports = { quarlenGameFindApi };
