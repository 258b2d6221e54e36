// The page's Worker: it holds the open script inside the library compiled to
// WebAssembly and answers the page's requests. quarlenApi is also what the
// tests under Node call, on the same module.

// Reads one reply of the library (web/bridge.h, where its encoding is
// written down) at `ptr` in the module's memory and frees it: the value it
// holds, numbers, booleans, strings, typed arrays (copied out), arrays and
// objects. Null for a null pointer (the module ran out of memory).
function quarlenDecode(Module, ptr) {
  if (!ptr) throw new Error('the library ran out of memory');
  const heap = Module.HEAPU8;
  const decoding = quarlenDecode.state;
  // One view of the memory while it does not grow, and one decoder.
  if (decoding.buffer !== heap.buffer) {
    decoding.buffer = heap.buffer;
    decoding.view = new DataView(heap.buffer);
  }
  const view = decoding.view;
  const base = ptr;  // malloc's memory is aligned for every item
  let at = ptr + 4;
  const u32 = () => { const v = view.getUint32(at, true); at += 4; return v; };
  // The items of an array, `size` bytes each, past the count and the
  // padding that aligns them within the block.
  const items = (Type, size) => {
    const n = u32();
    at = base + ((at - base + size - 1) & ~(size - 1));
    const v = new Type(heap.buffer, at, n).slice();
    at += n * size;
    return v;
  };
  const units = (n) => {
    const words = new Uint16Array(heap.buffer, at, n);
    let s = '';
    for (let k = 0; k < n; k += 8192) s += String.fromCharCode.apply(null, words.subarray(k, Math.min(n, k + 8192)));
    at += 2 * n;
    return s;
  };
  // A field's name, from the names already read when it is one of them.
  const name = () => {
    const size = heap[at++];
    let h = size;
    for (let k = 0; k < size; ++k) h = (Math.imul(h, 31) + heap[at + k]) | 0;
    let known = decoding.names.get(h);
    let same = known !== undefined && known.length === size;
    for (let k = 0; same && k < size; ++k) same = known.charCodeAt(k) === heap[at + k];
    if (!same) {
      known = String.fromCharCode.apply(null, heap.subarray(at, at + size));
      decoding.names.set(h, known);
    }
    at += size;
    return known;
  };
  function value() {
    const tag = heap[at++];
    switch (tag) {
      case 0: return null;
      case 1: return u32();
      case 2: { const v = view.getInt32(at, true); at += 4; return v; }
      case 3: return false;
      case 4: return true;
      case 5: { const n = u32(); const v = decoding.utf8.decode(heap.subarray(at, at + n)); at += n; return v; }
      case 6: { const n = u32(); at = base + ((at - base + 1) & ~1); return units(n); }
      case 7: return items(Uint8Array, 1);
      case 8: return items(Uint16Array, 2);
      case 9: return items(Uint32Array, 4);
      case 10: return items(Int32Array, 4);
      case 11: { const n = u32(); const list = new Array(n); for (let k = 0; k < n; ++k) list[k] = value(); return list; }
      case 12: {
        const n = u32();
        const record = {};
        for (let k = 0; k < n; ++k) {
          const field = name();
          record[field] = value();
        }
        return record;
      }
      default: throw new Error(`the library's reply holds an unknown tag ${tag}`);
    }
  }
  try {
    return value();
  } finally {
    Module._qw_free(ptr);
  }
}
quarlenDecode.state = { buffer: null, view: null, utf8: new TextDecoder(), names: new Map() };

// The library's tables (qw_tables): formats, codepages and problemFlags.
// Each format's key is the page's name for it, its extension without the
// dot; its number in the library's calls is its place in the list.
function quarlenTables(Module) {
  if (!Module.quarlenTables) Module.quarlenTables = quarlenDecode(Module, Module._qw_tables());
  return Module.quarlenTables;
}

// The library's number of each format, by its key, in the order of its list.
function quarlenFormatNumbers(Module) {
  const numbers = {};
  quarlenTables(Module).formats.forEach((f, k) => { numbers[f.key] = k; });
  return numbers;
}

// The library's functions over one instance of the module: plain arrays in,
// the library's replies out, every byte copied out of the module's memory.
function quarlenApi(Module) {
  const NONE = 0xffffffff;
  const tables = quarlenTables(Module);
  const FORMATS = quarlenFormatNumbers(Module);
  const reply = (ptr) => quarlenDecode(Module, ptr);

  // Copies `bytes` (a Uint8Array) into the module's memory; free it after.
  function copyIn(bytes) {
    const ptr = Module._malloc(Math.max(1, bytes.length));
    Module.HEAPU8.set(bytes, ptr);
    return ptr;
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
    const spans = new Uint32Array(Module.HEAPU8.buffer, spansPtr, 4 * count);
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

  // Reads the Blob `file` (named `name`) a piece at a time into the
  // module's memory at `ptr`, where it has room for all of its bytes.
  async function readInto(file, ptr, name) {
    const size = file.size;
    const reader = file.stream().getReader();
    let at = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (at + value.length > size) throw new Error(`${name} changed while it was read`);
      Module.HEAPU8.set(value, ptr + at);
      at += value.length;
    }
    if (at !== size) throw new Error(`${name} changed while it was read`);
  }

  const noSuchFormat = (format) => {
    const text = `no such format: ${format}`;
    return [{ line: 0, label: '', message: text, text }];
  };

  let count = 0;  // the open script's entries
  let aside = 0;  // and the script's set aside (setAside)

  const api = {
    // The library's tables: its formats, its code pages and the bits of
    // a measured field's problems (see quarlenTables).
    tables() { return tables; },

    // Opens a script, `name` being its file name as a PO file's "#:"
    // shows it; returns its catalogue (see qw_open).
    open(bytes, name = '') {
      const ptr = copyIn(bytes);
      const nameBytes = new TextEncoder().encode(name);
      const namePtr = copyIn(nameBytes);
      const catalogue = reply(Module._qw_open(ptr, bytes.length, namePtr, nameBytes.length));
      Module._free(namePtr);
      Module._free(ptr);
      count = catalogue.count;
      return catalogue;
    },

    // open() of the script in the Blob `file`, read a piece at a time
    // straight into the module's memory: no copy of it is held anywhere
    // else, in the Worker or in the page.
    async openFile(file, name = '') {
      const size = file.size;
      if (size === 0) return api.open(new Uint8Array(0), name);
      const ptr = Module._qw_script_room(size);
      count = 0;  // the script open until now is closed
      await readInto(file, ptr, name);
      const nameBytes = new TextEncoder().encode(name);
      const namePtr = copyIn(nameBytes);
      const catalogue = reply(Module._qw_open(ptr, size, namePtr, nameBytes.length));
      Module._free(namePtr);
      count = catalogue.count;
      return catalogue;
    },

    // Sets the open script aside, with all it was given, while others are
    // opened in its place; takeBack() makes it the open script again.
    setAside() {
      Module._qw_set_aside();
      aside = count;
      count = 0;
      return true;
    },
    takeBack() {
      Module._qw_take_back();
      count = aside;
      aside = 0;
      return true;
    },

    // The translation file as quarlen-extract writes it for the open script.
    extraction() { return reply(Module._qw_extraction()); },

    // Bytes, fit, characters without a code and problem flags of one new
    // text or name; `over`, when it does not fit its room, the library's
    // words for how far over it is ("needs 29 bytes where 20 fit (9 too many)").
    measure(index, isName, cp, text) {
      const ptr = Module._malloc(2 * text.length + 2);
      const heap16 = new Uint16Array(Module.HEAPU8.buffer, ptr, text.length);
      for (let j = 0; j < text.length; ++j) heap16[j] = text.charCodeAt(j);
      const result = reply(Module._qw_measure(index, isName ? 1 : 0, cp, ptr, text.length));
      Module._free(ptr);
      return result;
    },

    // What each format cannot carry of entry `entry`'s translation (text
    // and name, null when not translated), as saving refuses it: a list of
    // problems per format, in the order of tables().formats. The page asks
    // it of the rows it shows.
    carries(entry, text, name) {
      const packed = packTranslations(1, [text], [name]);
      const result = reply(Module._qw_carries(entry, packed.unitsPtr, packed.spansPtr));
      packed.free();
      return result;
    },

    // The entries of the open script whose text (`isName`: whose speaker's
    // name) is that of entry `entry`, as `quarlen fill` matches them, that
    // one aside: { hash: [low, high] of its key, entries }.
    identical(entry, isName) { return reply(Module._qw_identical(entry, isName ? 1 : 0)); },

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

    // measure() for every translated text and name, in one call: bytes
    // (two per entry, -1 when not translated), problem flags per entry,
    // the characters without a code as four numbers each in `bad`
    // (entry, isName, code point, index), and the words of each field over
    // its room: its slot (2 per entry, as bytes) in `overSlots`, the words
    // in `overWords`, one line each. Typed arrays and one string cross to
    // the page at little cost however many fields there are.
    measureAll(cp, texts, names) {
      const packed = packTranslations(count, texts, names);
      const result = reply(Module._qw_measure_all(cp, packed.unitsPtr, packed.spansPtr));
      packed.free();
      if (!result) throw new Error(`no such code page: ${cp}`);
      return result;
    },

    // measure() of each [entry, isName, text] of `items`: whether it fits
    // its room and, when not, the library's words for how far over.
    measureEach(cp, items) {
      return items.map(([i, isName, s]) => {
        const m = api.measure(i, isName, cp, s);
        return { fits: m.fits, over: m.over, bytes: m.bytes };
      });
    },

    // The extensions the library reads files of, without their dots, in
    // the order the program looks for them.
    formats() { return tables.formats.flatMap((f) => f.extensions.map((e) => e.slice(1))); },

    // The translation file in `format` (a format's key: its extension)
    // with these translations: the file last read, when of that format,
    // with only the entries that changed written again. `made` says how:
    // 'fresh' (no such file was read), 'edited', or 'anew' (the file read
    // could not be edited exactly, and `why` says why: it was made from
    // the fields).
    compose(format, texts, names) {
      if (!(format in FORMATS)) return { ok: false, problems: noSuchFormat(format) };
      const packed = packTranslations(count, texts, names);
      const result = reply(Module._qw_compose(FORMATS[format], packed.unitsPtr, packed.spansPtr));
      packed.free();
      return result;
    },

    // quarlen-insert on the open script with the translation file `file`
    // in `format` (the first format, the text file, by default).
    insertFile(cp, file, format = tables.formats[0].key) {
      if (!(format in FORMATS)) throw new Error(`no such format: ${format}`);
      const ptr = copyIn(file);
      const result = reply(Module._qw_insert(cp, FORMATS[format], ptr, file.length));
      Module._free(ptr);
      if (!result) throw new Error(`no such code page: ${cp}`);
      return result;
    },

    // The new script from these translations, through the text format (or
    // JSON where the text format cannot carry them).
    insert(cp, texts, names) {
      const packed = packTranslations(count, texts, names);
      const result = reply(Module._qw_insert_translations(cp, packed.unitsPtr, packed.spansPtr));
      packed.free();
      if (!result) throw new Error(`no such code page: ${cp}`);
      return result;
    },

    // Makes now what measuring, saving and inserting need of the open
    // script, once its entries are on the screen.
    prepare() { Module._qw_prepare(); return true; },

    // The open script's hash, the key of the work kept for it.
    hash() { return reply(Module._qw_hash()); },

    // Reads a translation file in `format` as the inserter does: the
    // translations it gives (entry, text or null, name or null), its
    // problems, and the translations kept for review, with their marks
    // (`format` as insertFile's).
    read(file, format = tables.formats[0].key) {
      return api.allEdits(api.readHead(file, format));
    },

    // read() of the translation file in the Blob `file`, read a piece at
    // a time straight into the module's memory.
    async readFile(file, format = tables.formats[0].key) {
      return api.allEdits(await api.readFileHead(file, format));
    },

    // read() without its edits: their count, which editsPart() then
    // hands over a part at a time, so that no list of them all is made.
    readHead(file, format = tables.formats[0].key) {
      if (!(format in FORMATS)) return { count: 0, problems: noSuchFormat(format), reviews: [] };
      const ptr = copyIn(file);
      const result = reply(Module._qw_read(FORMATS[format], ptr, file.length));
      Module._free(ptr);
      return result;
    },

    // readHead() of the Blob `file`, read a piece at a time straight
    // into the module's memory.
    async readFileHead(file, format = tables.formats[0].key) {
      if (!(format in FORMATS)) return { count: 0, problems: noSuchFormat(format), reviews: [] };
      if (file.size === 0) return api.readHead(new Uint8Array(0), format);
      const ptr = Module._qw_translation_room(file.size);
      await readInto(file, ptr, file.name || '');
      return reply(Module._qw_read(FORMATS[format], ptr, file.size));
    },

    // The edits of the file last read from the `from`th, about `units`
    // characters of them (one at least); the last part lets go of them.
    editsPart(from, units) { return reply(Module._qw_edits_part(from, units)); },

    // The head of a reading with all its edits, in place of their count.
    allEdits({ count: n, problems, reviews }) {
      const edits = [];
      while (edits.length < n) {
        const part = api.editsPart(edits.length, 1 << 20);
        if (part.length === 0) throw new Error('the translation file read was put away before its edits were taken');
        for (const e of part) edits.push(e);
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
      const s = new Uint32Array(Module.HEAPU8.buffer, spans, 8);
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
  module.exports = { quarlenApi, quarlenDecode, quarlenTables, quarlenFormatNumbers };
} else if (typeof importScripts === 'function') {
  // In the Worker: the module is created once; requests wait for it.
  // The calls on a whole game (game_worker.js, bundled after this file)
  // join the one script's, and then its search and replace
  // (game_find_worker.js, with search.js).
  const ready = createQuarlen().then((Module) => {
    const api = Object.assign(quarlenApi(Module), quarlenGameApi(Module));
    return Object.assign(api, quarlenGameFindApi(api), quarlenBoxApi(Module));
  });
  // A large work crosses in parts, so that no task of the page copies all
  // of it at once: the translations staged a part at a time (then a call
  // with `staged` takes them as its last two arguments), and a translation
  // file's edits handed back a part at a time, from the module.
  let staged = { texts: [], names: [] };
  const parts = {
    stage(from, texts, names) {
      if (from === 0) staged = { texts: [], names: [] };
      for (let k = 0; k < texts.length; ++k) {
        staged.texts[from + k] = texts[k];
        staged.names[from + k] = names[k];
      }
      return true;
    },
    // A Blob is read by the Worker itself (readFileHead); the module
    // keeps the edits until the page has taken them all (editsPart).
    readInParts(api, file, format) {
      return file instanceof Blob ? api.readFileHead(file, format) : api.readHead(file, format);
    },
  };
  // The requests are answered one after the other, in the order they
  // came: a call that waits (openFile reads its file) holds the next ones.
  let queue = Promise.resolve();
  self.onmessage = (event) => {
    const { id, op, args, staged: withStaged } = event.data;
    queue = queue.then(() => ready).then(async (api) => {
      let result;
      try {
        let value;
        if (op === 'stage') value = parts[op](...args);
        else if (op === 'readInParts') value = await parts.readInParts(api, ...args);
        else if (withStaged) {
          value = api[op](...args, staged.texts, staged.names);
          staged = { texts: [], names: [] };
        } else value = await api[op](...args);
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
    }).catch((e) => self.postMessage({ id, ok: false, error: String(e && e.message || e) }));
  };
  ready.then(() => self.postMessage({ id: 0, ok: true, value: 'ready' }));
}
