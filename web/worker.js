// The page's Worker: it holds the open script inside the library compiled to
// WebAssembly and answers the page's requests. quarlenApi is also what the
// tests under Node call, on the same module.

// The translation file formats, by their number in the library's calls
// (qw_compose, qw_read, qw_game_run: the library's table of formats) and
// their file name extension, in the order the quarlen program looks for
// them.
const QUARLEN_FORMATS = { txt: 0, po: 1, json: 2, xlf: 3, xlsx: 4 };

// The library's functions over one instance of the module: plain arrays in,
// plain arrays out, every byte copied out of the module's memory.
function quarlenApi(Module) {
  const Catalogue = typeof QuarlenCatalogue !== 'undefined' ? QuarlenCatalogue : require('./catalogue.js').QuarlenCatalogue;
  const NONE = 0xffffffff;
  const PROBLEM_FLAGS = { textOver: 1, textBad: 2, nameOver: 4, nameBad: 8, marker: 16 };

  function u8() { return Module.HEAPU8; }
  function u32(ptr, n) { return new Uint32Array(Module.HEAPU8.buffer, ptr, n); }

  // Copies `bytes` (a Uint8Array) into the module's memory; free it after.
  function copyIn(bytes) {
    const ptr = Module._malloc(Math.max(1, bytes.length));
    u8().set(bytes, ptr);
    return ptr;
  }

  function copyOut(ptr, n) { return u8().slice(ptr, ptr + n); }

  function lastBytes() { return copyOut(Module._qw_bytes(), Module._qw_bytes_size()); }
  function lastNumbers() {
    return u32(Module._qw_numbers(), Module._qw_numbers_size()).slice();
  }

  // The problems of a result: four numbers each (line, and the sizes of
  // label, message and console line), their texts one after the other.
  function problemsFrom(numbers, textBytes) {
    const decoder = new TextDecoder();
    const problems = [];
    let at = 0;
    const take = (n) => decoder.decode(textBytes.subarray(at, (at += n)));
    for (let i = 0; i + 3 < numbers.length; i += 4) {
      const label = take(numbers[i + 1]), message = take(numbers[i + 2]), text = take(numbers[i + 3]);
      problems.push({ line: numbers[i], label, message, text });
    }
    return problems;
  }

  // Writes strings into one UTF-16 array in the module's memory, with four
  // numbers per entry (text and name [begin, end), NONE when absent).
  function packTranslations(count, texts, names) {
    let units = 0;
    for (let i = 0; i < count; ++i) {
      if (texts[i] != null) units += texts[i].length;
      if (names[i] != null) units += names[i].length;
    }
    const unitsPtr = Module._malloc(2 * units + 2);
    const spansPtr = Module._malloc(16 * count + 4);
    const heap16 = new Uint16Array(Module.HEAPU8.buffer, unitsPtr, units);
    const spans = u32(spansPtr, 4 * count);
    let at = 0;
    const put = (s, k) => {
      if (s == null) { spans[k] = NONE; spans[k + 1] = NONE; return; }
      spans[k] = at;
      for (let j = 0; j < s.length; ++j) heap16[at++] = s.charCodeAt(j);
      spans[k + 1] = at;
    };
    for (let i = 0; i < count; ++i) { put(texts[i], 4 * i); put(names[i], 4 * i + 2); }
    return { unitsPtr, spansPtr, free() { Module._free(unitsPtr); Module._free(spansPtr); } };
  }

  // What qw_insert left, after it returned `n`: the warnings (kept texts
  // left in code page 932) come first, in numbers and in bytes, after the
  // new script.
  function insertResult(n) {
    const numbers = lastNumbers();
    const bytes = lastBytes();
    const result = { entries: numbers[0], changed: numbers[1], unchanged: numbers[2] };
    const warnings = 4 * numbers[3], size = numbers[4];
    result.warnings = problemsFrom(numbers.subarray(5, 5 + warnings), bytes.subarray(size));
    let at = size;
    for (const w of numbers.subarray(5, 5 + warnings).filter((_, i) => i % 4 !== 0)) at += w;
    if (n === 0) {
      result.ok = true;
      result.script = bytes.slice(0, size);
    } else {
      result.ok = false;
      result.problems = problemsFrom(numbers.subarray(5 + warnings), bytes.subarray(at));
    }
    return result;
  }

  let count = 0;
  const FORMATS = QUARLEN_FORMATS;

  const api = {
    PROBLEM_FLAGS,

    // Opens a script, `name` being its file name as a PO file's "#:"
    // shows it; returns its catalogue (see qw_catalogue).
    open(bytes, name = '') {
      const ptr = copyIn(bytes);
      const nameBytes = new TextEncoder().encode(name);
      const namePtr = copyIn(nameBytes);
      count = Module._qw_open(ptr, bytes.length, namePtr, nameBytes.length);
      Module._free(namePtr);
      Module._free(ptr);
      const table = Module._malloc(64);
      Module._qw_catalogue(table);
      const t = u32(table, 16).slice();
      Module._free(table);
      const heap = Module.HEAPU8.buffer;
      const take = (k, Type) => new Type(heap, t[2 * k], t[2 * k + 1]).slice();
      const catalogue = {
        count,
        kinds: take(0, Uint8Array),
        labels: take(1, Uint8Array),
        labelOffsets: take(2, Uint32Array),
        texts: take(3, Uint16Array),
        textOffsets: take(4, Uint32Array),
        speakers: take(5, Uint16Array),
        speakerOffsets: take(6, Uint32Array),
        budgets: take(7, Int32Array),
        records: Module._qw_records(),
      };
      return catalogue;
    },

    // The translation file as quarlen-extract writes it for the open script.
    extraction() { return copyOut(Module._qw_extraction(), Module._qw_extraction_size()); },

    // Bytes, fit, characters without a code and problem flags of one new
    // text or name; `over`, when it does not fit its room, the library's
    // words for how far over it is ("needs 29 bytes where 20 fit (9 too many)").
    measure(index, isName, cp, text) {
      const ptr = Module._malloc(2 * text.length + 2);
      const heap16 = new Uint16Array(Module.HEAPU8.buffer, ptr, text.length);
      for (let j = 0; j < text.length; ++j) heap16[j] = text.charCodeAt(j);
      const at = Module._qw_measure(index, isName ? 1 : 0, cp, ptr, text.length);
      Module._free(ptr);
      if (!at) return null;
      const head = u32(at, 4);
      const result = { bytes: head[0], fits: head[1] === 1, marker: head[2] === 1,
                       unencodable: head[3], bad: [] };
      result.flags = api.flagsOf(result, isName);
      result.over = result.fits ? null : new TextDecoder().decode(lastBytes()) || null;
      const marks = u32(at + 16, Module._qw_numbers_size() - 4);
      for (let k = 0; k < marks.length; k += 2) result.bad.push([marks[k], marks[k + 1]]);
      return result;
    },

    // The entries of the open script whose text (`isName`: whose speaker's
    // name) is that of entry `entry`, as `quarlen fill` matches them, that
    // one aside: { hash: [low, high] of its key, entries }.
    identical(entry, isName) {
      const n = Module._qw_identical(entry, isName ? 1 : 0);
      const numbers = lastNumbers();
      return { hash: [numbers[0] ?? 0, numbers[1] ?? 0], entries: numbers.slice(2, 2 + n) };
    },

    // Which of `entries` can take `text` (`isName`: as the speaker's name)
    // in code page `cp`, as `quarlen fill` puts one in: where it fits its
    // room, has a code for every character, and, a message's text, does
    // not open with the name marker. { fit: [entries], noRoom, noCode }.
    fitting(cp, entries, isName, text) {
      const result = { fit: [], noRoom: 0, noCode: 0 };
      for (const i of entries) {
        const m = api.measure(i, isName, cp, text);
        if (!m) continue;
        if (m.unencodable > 0) ++result.noCode;
        else if (!m.fits || m.marker) ++result.noRoom;
        else result.fit.push(i);
      }
      return result;
    },

    // measure() for every translated text and name: bytes (two per entry,
    // -1 when not translated), problem flags per entry, the characters
    // without a code as four numbers each in `bad` (entry, isName, code
    // point, index), and the words of each field over its room: its slot
    // (2 per entry, as bytes) in `overSlots`, the words in `overWords`,
    // one line each. Typed arrays and one string cross to the page at
    // little cost however many fields there are.
    measureAll(cp, texts, names) {
      const bytes = new Int32Array(2 * count).fill(-1);
      const flags = new Uint8Array(count);
      const bad = [];
      const slots = [];
      const words = [];
      for (let i = 0; i < count; ++i) {
        for (const isName of [false, true]) {
          const s = isName ? names[i] : texts[i];
          if (s == null) continue;
          const m = api.measure(i, isName, cp, s);
          bytes[2 * i + (isName ? 1 : 0)] = m.bytes;
          flags[i] |= m.flags;
          for (const [c, k] of m.bad) bad.push(i, isName ? 1 : 0, c, k);
          if (m.over) {
            slots.push(2 * i + (isName ? 1 : 0));
            words.push(m.over);
          }
        }
      }
      return { bytes, flags, bad: Int32Array.from(bad), overSlots: Int32Array.from(slots),
               overWords: words.join('\n') };
    },

    // measure() of each [entry, isName, text] of `items`: whether it fits
    // its room and, when not, the library's words for how far over.
    measureEach(cp, items) {
      return items.map(([i, isName, s]) => {
        const m = api.measure(i, isName, cp, s);
        return { fits: m.fits, over: m.over, bytes: m.bytes };
      });
    },

    // The problem flags of one measure() result.
    flagsOf(m, isName) {
      let f = 0;
      if (!m.fits) f |= isName ? PROBLEM_FLAGS.nameOver : PROBLEM_FLAGS.textOver;
      if (m.unencodable > 0) f |= isName ? PROBLEM_FLAGS.nameBad : PROBLEM_FLAGS.textBad;
      if (m.marker) f |= PROBLEM_FLAGS.marker;
      return f;
    },

    // The formats the library reads and writes, by extension.
    formats() { return Object.keys(FORMATS); },

    // The translation file in `format` ('txt', 'po', 'json', 'xlf', 'xlsx') with these
    // translations: the file last read, when of that format, with only the
    // entries that changed written again. `made` says how: 'fresh' (no
    // such file was read), 'edited', or 'anew' (the file read could not be
    // edited exactly, and `why` says why: it was made from the fields).
    compose(format, texts, names) {
      if (!(format in FORMATS)) {
        const text = `no such format: ${format}`;
        return { ok: false, problems: [{ line: 0, label: '', message: text, text }] };
      }
      const packed = packTranslations(count, texts, names);
      // The module returns 32-bit numbers signed: >>> 0 reads them as they are.
      const size = Module._qw_compose(FORMATS[format], packed.unitsPtr, packed.spansPtr) >>> 0;
      packed.free();
      if (size === NONE) return { ok: false, problems: problemsFrom(lastNumbers(), lastBytes()) };
      const all = lastBytes();
      const made = ['fresh', 'edited', 'anew'][lastNumbers()[0]];
      return { ok: true, bytes: all.slice(0, size), made, why: new TextDecoder().decode(all.subarray(size)) };
    },

    // quarlen-insert on the open script with the translation file `file`
    // in `format`.
    insertFile(cp, file, format = 'txt') {
      if (!(format in FORMATS)) throw new Error(`no such format: ${format}`);
      const ptr = copyIn(file);
      const n = Module._qw_insert(cp, FORMATS[format], ptr, file.length);
      Module._free(ptr);
      return insertResult(n);
    },

    // The new script from these translations, through the text format (or
    // JSON where the text format cannot carry them).
    insert(cp, texts, names) {
      const packed = packTranslations(count, texts, names);
      const n = Module._qw_insert_translations(cp, packed.unitsPtr, packed.spansPtr);
      packed.free();
      return insertResult(n);
    },

    // Makes now what measuring, saving and inserting need of the open
    // script, once its entries are on the screen.
    prepare() { Module._qw_prepare(); return true; },

    // The open script's hash, the key of the work kept for it.
    hash() { return new TextDecoder().decode(copyOut(Module._qw_hash(), 16)); },

    // Reads a translation file in `format` as the inserter does: the
    // translations it gives (entry, text or null, name or null) and its
    // problems.
    read(file, format = 'txt') {
      if (!(format in FORMATS)) {
        const text = `no such format: ${format}`;
        return { edits: [], problems: [{ line: 0, label: '', message: text, text }] };
      }
      const ptr = copyIn(file);
      const n = Module._qw_read(FORMATS[format], ptr, file.length);
      Module._free(ptr);
      const numbers = lastNumbers();
      const units = new Uint16Array(Module.HEAPU8.buffer, Module._qw_units());
      const text = (b, e) => Catalogue.decode(units, b, e);
      // One edit per entry: a PO file gives a speaker's name and a text
      // apart.
      const edits = [];
      const byEntry = new Map();
      for (let k = 0; k < n; ++k) {
        const r = numbers.subarray(7 * k, 7 * k + 7);
        let edit = byEntry.get(r[0]);
        if (!edit) {
          edit = { entry: r[0], text: null, name: null };
          byEntry.set(r[0], edit);
          edits.push(edit);
        }
        if (r[1]) edit.text = text(r[3], r[4]);
        if (r[2]) edit.name = text(r[5], r[6]);
      }
      const problems = problemsFrom(numbers.subarray(7 * n), lastBytes());
      // Translations kept for review come in with their marks.
      const reviews = [];
      const r = Module._qw_reviews();
      const marks = lastNumbers();
      const reviewUnits = new Uint16Array(lastBytes().buffer);
      const part = (k) => Catalogue.decode(reviewUnits, marks[k], marks[k + 1]);
      for (let k = 0; k < r; ++k) {
        const m = 11 * k;
        reviews.push({ entry: marks[m], text: marks[m + 1] ? part(m + 3) : null,
                       name: marks[m + 2] ? part(m + 5) : null, previous: part(m + 7),
                       previousLabel: part(m + 9) });
      }
      return { edits, problems, reviews };
    },

    // Clears the mark of review of `entry`: its translation goes in.
    clearReview(entry) { Module._qw_clear_review(entry); return true; },

    // Marks `entry` for review again with its text and name (null when
    // none), the reference it was made for (null when unknown) and that
    // reference's label, as the page kept them.
    setReview(entry, text, name, previous, previousLabel) {
      const parts = [text, name, previous, previousLabel ?? ''];
      const units = parts.map((p) => p ?? '').join('');
      const ptr = Module._malloc(2 * units.length + 2);
      const heap16 = new Uint16Array(Module.HEAPU8.buffer, ptr, units.length);
      for (let j = 0; j < units.length; ++j) heap16[j] = units.charCodeAt(j);
      const spans = Module._malloc(32);
      const s = u32(spans, 8);
      let at = 0;
      parts.forEach((p, k) => {
        s[2 * k] = p == null ? NONE : at;
        at += p == null ? 0 : p.length;
        s[2 * k + 1] = p == null ? NONE : at;
      });
      Module._qw_set_review(entry, ptr, spans);
      Module._free(spans);
      Module._free(ptr);
      return true;
    },
  };
  return api;
}

if (typeof module !== 'undefined' && module.exports) {
  module.exports = { quarlenApi, QUARLEN_FORMATS };
} else if (typeof importScripts === 'function') {
  // In the Worker: the module is created once; requests wait for it.
  // The calls on a whole game (game_worker.js, bundled after this file)
  // join the one script's, and then its search and replace
  // (game_find_worker.js, with search.js).
  const ready = createQuarlen().then((Module) => {
    const api = Object.assign(quarlenApi(Module), quarlenGameApi(Module));
    return Object.assign(api, quarlenGameFindApi(api));
  });
  // A large work crosses in parts, so that no task of the page copies all
  // of it at once: the translations staged a part at a time (then a call
  // with `staged` takes them as its last two arguments), and a translation
  // file's edits handed back a part at a time.
  let staged = { texts: [], names: [] };
  let readEdits = [];
  const parts = {
    stage(from, texts, names) {
      if (from === 0) staged = { texts: [], names: [] };
      for (let k = 0; k < texts.length; ++k) {
        staged.texts[from + k] = texts[k];
        staged.names[from + k] = names[k];
      }
      return true;
    },
    readInParts(api, file, format) {
      const { edits, problems, reviews } = api.read(file, format);
      readEdits = edits;
      return { count: edits.length, problems, reviews };
    },
    // The next edits from `from`, about `units` characters of them.
    editsPart(from, units) {
      const part = [];
      let size = 0;
      for (let k = from; k < readEdits.length && (part.length === 0 || size < units); ++k) {
        const e = readEdits[k];
        part.push(e);
        size += (e.text ? e.text.length : 0) + (e.name ? e.name.length : 0);
      }
      if (from + part.length >= readEdits.length) readEdits = [];
      return part;
    },
  };
  self.onmessage = (event) => {
    const { id, op, args, staged: withStaged } = event.data;
    ready.then((api) => {
      let result;
      try {
        let value;
        if (op === 'stage' || op === 'editsPart') value = parts[op](...args);
        else if (op === 'readInParts') value = parts.readInParts(api, ...args);
        else if (withStaged) {
          value = api[op](...args, staged.texts, staged.names);
          staged = { texts: [], names: [] };
        } else value = api[op](...args);
        // The new script goes to the page as a Blob, which it downloads as
        // it is: making one of a large script's bytes takes tens of ms,
        // better spent here than in the page.
        if (op === 'insert' && value.ok) value.script = new Blob([value.script]);
        result = { id, ok: true, value };
      } catch (e) {
        result = { id, ok: false, error: String(e && e.message || e) };
      }
      const transfer = [];
      const v = result.value;
      // A list of files (gameFiles) gives its files' bytes away too: a
      // game's files copied into the page would be one long task.
      if (Array.isArray(v)) {
        for (const f of v) if (f && f.bytes && f.bytes.buffer instanceof ArrayBuffer) transfer.push(f.bytes.buffer);
      } else if (v) {
        for (const key of ['bytes', 'script', 'kinds', 'labels', 'labelOffsets', 'texts',
                           'textOffsets', 'speakers', 'speakerOffsets', 'budgets', 'flags', 'bad',
                           'overSlots']) {
          if (v[key] && v[key].buffer instanceof ArrayBuffer) transfer.push(v[key].buffer);
        }
      }
      self.postMessage(result, transfer);
    });
  };
  ready.then(() => self.postMessage({ id: 0, ok: true, value: 'ready' }));
}
