// The Worker's calls for the box, the named checks and the glossary
// (web/bindings.cc, qw_boxes and after): bundled after worker.js, whose
// decoder they use, and joined to its calls. Under Node this file is
// required beside worker.js, and the tests call them on the same module.
'use strict';

function quarlenBoxApi(Module) {
  const NONE = 0xffffffff;
  const decode = typeof quarlenDecode !== 'undefined' ? quarlenDecode : require('./worker.js').quarlenDecode;
  const reply = (ptr) => decode(Module, ptr);
  const encoder = new TextEncoder();

  // Copies `bytes` into the module's memory; free it after.
  function copyIn(bytes) {
    const ptr = Module._malloc(Math.max(1, bytes.length));
    Module.HEAPU8.set(bytes, ptr);
    return ptr;
  }
  // `text` as UTF-16 units in the module's memory; free it after.
  function unitsIn(text) {
    const ptr = Module._malloc(2 * text.length + 2);
    const heap16 = new Uint16Array(Module.HEAPU8.buffer, ptr, text.length);
    for (let j = 0; j < text.length; ++j) heap16[j] = text.charCodeAt(j);
    return ptr;
  }
  const asBytes = (v) => (typeof v === 'string' ? encoder.encode(v) : v || new Uint8Array(0));

  return {
    // Takes the translations' quarlen.toml (bytes or text; null for none):
    // { ok, error, checks (whether the named checks run: quarlen.toml has
    // a [checks] section, or there is a glossary) }.
    setSettings(file) {
      const bytes = asBytes(file);
      const ptr = copyIn(bytes);
      const result = reply(Module._qw_set_settings(ptr, bytes.length));
      Module._free(ptr);
      return result;
    },

    // Takes the translations' glossary file `name` (glossary.tsv, .csv or
    // .tbx), its bytes or text (null for none): { ok, error, checks }.
    setGlossary(name, file) {
      const bytes = asBytes(file);
      const nameBytes = encoder.encode(`${name || ''}\0`);
      const namePtr = copyIn(nameBytes);
      const ptr = copyIn(bytes);
      const result = reply(Module._qw_set_glossary(namePtr, ptr, bytes.length));
      Module._free(ptr);
      Module._free(namePtr);
      return result;
    },

    // The open script's box of each kind: [{ kind, width, lines, lineBreak }].
    boxes() { return reply(Module._qw_boxes()); },

    // Entry `index`'s text (`isName`: its name) `text` in its box in code
    // page `cp`: { kind, width, lines, cells (per line), over: [{ line, words }] }.
    boxLines(index, isName, cp, text) {
      const ptr = unitsIn(text);
      const result = reply(Module._qw_box_lines(index, isName ? 1 : 0, cp, ptr, text.length));
      Module._free(ptr);
      return result;
    },

    // boxLines of each [index, isName, text] of `items`, in one request.
    boxLinesEach(cp, items) { return items.map(([i, isName, s]) => this.boxLines(i, isName, cp, s)); },

    // Entry `index`'s text wrapped as quarlen wrap wraps it: { outcome, text, words }.
    wrap(index, cp, text, rewrap = false) {
      const ptr = unitsIn(text);
      const result = reply(Module._qw_wrap(index, cp, ptr, text.length, rewrap ? 1 : 0));
      Module._free(ptr);
      return result;
    },

    // wrap() of every text of `texts` (null where not translated) that
    // is not in `skip` (the entries kept for review): { changed: [[entry,
    // text]], left: [[entry, words]] }.
    wrapAll(cp, skip, texts) {
      const changed = [], left = [];
      const skipped = new Set(skip || []);
      for (let i = 0; i < texts.length; ++i) {
        if (texts[i] == null || skipped.has(i)) continue;
        const w = this.wrap(i, cp, texts[i]);
        if (w.outcome === 'wrapped') changed.push([i, w.text]);
        else if (w.words) left.push([i, w.words]);
      }
      return { changed, left };
    },

    // The named checks of the library's table: [{ name, summary }].
    checks() {
      if (!Module.quarlenChecks) Module.quarlenChecks = reply(Module._qw_checks());
      return Module.quarlenChecks;
    },

    // What the checks find in the translations `texts` (null where not
    // translated): { entries, checks (places in checks()), words (one line each) }.
    runChecks(texts) {
      let units = 0;
      for (const s of texts) if (s != null) units += s.length;
      const unitsPtr = Module._malloc(2 * units + 2);
      const spansPtr = Module._malloc(16 * texts.length + 4);
      const heap16 = new Uint16Array(Module.HEAPU8.buffer, unitsPtr, units);
      const spans = new Uint32Array(Module.HEAPU8.buffer, spansPtr, 4 * texts.length);
      let at = 0;
      texts.forEach((s, i) => {
        spans[4 * i + 2] = NONE;
        spans[4 * i + 3] = NONE;
        if (s == null) { spans[4 * i] = NONE; spans[4 * i + 1] = NONE; return; }
        spans[4 * i] = at;
        for (let j = 0; j < s.length; ++j) heap16[at++] = s.charCodeAt(j);
        spans[4 * i + 1] = at;
      });
      const result = reply(Module._qw_run_checks(unitsPtr, spansPtr));
      Module._free(spansPtr);
      Module._free(unitsPtr);
      return result;
    },

    // The box of the whole game in the module's folders `game` and
    // `translations` (under the folder the game's commands run in), as
    // quarlen box learns it, for every script opened after; the
    // translations' quarlen.toml and glossary taken too: { ok, error, checks }.
    useGameBoxes(game, translations) {
      const strings = encoder.encode(`${game}\0${translations}\0`);
      const ptr = copyIn(strings);
      const found = reply(Module._qw_game_boxes(ptr, strings.length));
      Module._free(ptr);
      if (!found.ok) return { ok: false, error: found.error, checks: false };
      const numbers = Module._malloc(4 * found.numbers.length);
      new Uint32Array(Module.HEAPU8.buffer, numbers, found.numbers.length).set(found.numbers);
      Module._qw_use_boxes(numbers);
      Module._free(numbers);
      const read = (name) => {
        const file = `${translations}/${name}`;
        return Module.FS.analyzePath(file).exists ? Module.FS.readFile(file) : null;
      };
      const settings = this.setSettings(read('quarlen.toml'));
      const glossaryName = ['glossary.tsv', 'glossary.csv', 'glossary.tbx'].find((n) => read(n));
      const glossary = this.setGlossary(glossaryName || '', glossaryName ? read(glossaryName) : null);
      return [settings, glossary].find((r) => !r.ok) || glossary;
    },

    // The glossary's terms in entry `index`'s text: [{ term, translation, note }].
    terms(index) { return reply(Module._qw_terms(index)); },

    // terms() of each entry of `indices`.
    termsEach(indices) { return indices.map((i) => this.terms(i)); },
  };
}

if (typeof module !== 'undefined' && module.exports) {
  module.exports = { quarlenBoxApi };
}
