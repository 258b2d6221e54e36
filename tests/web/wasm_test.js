// The WebAssembly build under Node against the native programs: for the
// fuzz seeds and generated scripts, its extraction, its insertion and its
// problems are byte for byte those of quarlen-extract and quarlen-insert,
// and so is what the page makes of them (reading a file, composing it again
// from the fields, measuring a field).
//
//   node --test tests/web/wasm_test.js
// with the native build in build/ (QUARLEN_NATIVE_BUILD) and the wasm build
// in build-wasm/ (QUARLEN_WASM_BUILD).
'use strict';

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const test = require('node:test');

const root = path.resolve(__dirname, '..', '..');
const nativeBuild = process.env.QUARLEN_NATIVE_BUILD || path.join(root, 'build');
const wasmBuild = process.env.QUARLEN_WASM_BUILD || path.join(root, 'build-wasm');
const createQuarlen = require(path.join(wasmBuild, 'quarlen.js'));
const { quarlenApi, quarlenDecode } = require(path.join(root, 'web', 'worker.js'));
const { randomScript, editTranslation, rng, pick, treeOf } = require('./scripts.js');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quarlen-wasm-test-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

function run(program, args) {
  const r = spawnSync(path.join(nativeBuild, program), args);
  return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString('utf8') };
}

function nativeExtract(script) {
  const s = path.join(work, 'x.s');
  const t = path.join(work, 'x.txt');
  fs.writeFileSync(s, script);
  const r = run('quarlen-extract', [s, t]);
  assert.strictEqual(r.status, 0, r.stderr);
  return fs.readFileSync(t);
}

// quarlen-insert's verdict: the new script, or its problem lines and the
// reason of an unreadable file.
function nativeInsert(script, file, cp, format = 'txt') {
  const s = path.join(work, 'i.s');
  const t = path.join(work, `i.${format}`);
  const out = path.join(work, 'i_new.s');
  fs.writeFileSync(s, script);
  fs.writeFileSync(t, file);
  fs.rmSync(out, { force: true });
  const r = run('quarlen-insert', ['--encoding', cp === 0 ? 'cp932' : 'cp936', s, t, out]);
  const all = r.stderr.split('\n').filter((l) => l !== '');
  const warnings = all.filter((l) => / warning: /.test(l));
  const lines = all.filter((l) => !/ warning: /.test(l));
  if (r.status === 0) return { ok: true, script: fs.readFileSync(out), summary: lines.pop(), warnings };
  assert.strictEqual(r.status, 1, r.stderr);
  const error = lines.find((l) => l.startsWith('Error: '));
  if (error) return { ok: false, error };
  return { ok: false, problems: lines.slice(0, -1), summary: lines[lines.length - 1], warnings };
}

// What `quarlen extract --format FORMAT` writes for `script` as x.s: with
// `old`, its merge over that file (a translation file of the script).
// quarlen's --format for the page's name of a format (its extension).
const formatOption = (format) => (format === 'xlf' ? 'xliff' : format);

function nativeWrite(script, format, old) {
  const dir = fs.mkdtempSync(path.join(work, 'extract-'));
  const s = path.join(dir, 'x.s');
  const t = path.join(dir, `x.${format}`);
  fs.writeFileSync(s, script);
  if (old) fs.writeFileSync(t, old);
  const r = run('quarlen', ['extract', '--format', formatOption(format), '--jobs', '1', s, t]);
  assert.strictEqual(r.status, 0, r.stderr);
  const file = fs.readFileSync(t);
  fs.rmSync(dir, { recursive: true, force: true });
  return file;
}

// The file the writer makes of `script` with the translations of `file`,
// one of its PO, JSON or XLIFF files: its merge over `file` with one entry more,
// of a text the script does not hold and not translated, which is what
// makes the merge write the file anew rather than leave it alone. A JSON
// object is untranslated where its message is its source: one without a
// source is one whose source a tool dropped, which the merge refuses to
// guess at.
function nativeWriteWith(script, format, file) {
  const text = Buffer.from(file).toString('utf8');
  const extra = format === 'po'
    ? `${text}\nmsgctxt "9999"\nmsgid "\u2603 not in the script"\nmsgstr ""\n`
    : format === 'xlf'
      ? text.replace('    </body>', '      <trans-unit id="9999"><source>\u2603 not in the script</source></trans-unit>\n    </body>')
      : text.replace(/\n\]\n$/,
        ',\n  {"label":"9999","message":"\u2603 not in the script","source":"\u2603 not in the script"}\n]\n');
  assert.notStrictEqual(extra, text);
  return nativeWrite(script, format, Buffer.from(extra, 'utf8'));
}

// Checks the wasm build's insertion of `file` against the native one's.
function sameInsertion(api, script, file, cp, what, format = 'txt') {
  const want = nativeInsert(script, file, cp, format);
  const got = api.insertFile(cp, file, format);
  assert.strictEqual(got.ok, want.ok, `${what}: ok ${got.ok}, native ${want.ok}`);
  if (!want.error) {
    assert.deepStrictEqual(got.warnings.map((w) => w.text), want.warnings, `${what}: warnings`);
  }
  if (want.ok) {
    assert.ok(Buffer.from(got.script).equals(want.script), `${what}: new script differs`);
    const counts = `${got.changed} changed, ${got.unchanged} unchanged;`;
    assert.ok(new RegExp(`^${got.entries} entr(y|ies): ${counts}`).test(want.summary),
              `${what}: ${want.summary}`);
  } else if (want.error) {
    assert.strictEqual(got.problems.length, 1, what);
    const reason = got.problems[0].message.replace(/^cannot read translation file: /, '');
    assert.ok(want.error.endsWith(`: ${reason}`), `${what}: ${want.error} / ${reason}`);
  } else {
    // A problem quoting a file's line may hold a line feed: the console
    // shows it on two lines.
    const lines = got.problems.map((p) => p.text).join('\n').split('\n').filter((l) => l !== '');
    assert.deepStrictEqual(lines, want.problems, what);
  }
  return got;
}

// The scripts of both seed corpora: the scan's as they are, the inserter's
// cut out of their seeds (two bytes of length, the script, then the bytes
// that edit it, which serve here as a translation file as they stand).
function seeds() {
  const list = [];
  const scan = path.join(root, 'tests', 'fuzz', 'corpus');
  for (const name of fs.readdirSync(scan).sort()) {
    list.push({ name, script: fs.readFileSync(path.join(scan, name)) });
  }
  const insert = path.join(root, 'tests', 'fuzz', 'insert_corpus');
  for (const name of fs.readdirSync(insert).sort()) {
    const seed = fs.readFileSync(path.join(insert, name));
    if (seed.length < 2) continue;
    const n = seed.readUInt16LE(0);
    list.push({ name: `insert/${name}`, script: seed.subarray(2, 2 + n), rest: seed.subarray(2 + n) });
  }
  return list;
}

// The fields of the page as a read file fills them.
function fieldsOf(read, count) {
  const texts = new Array(count).fill(null);
  const names = new Array(count).fill(null);
  for (const e of read.edits) { texts[e.entry] = e.text; names[e.entry] = e.name; }
  return { texts, names };
}

let api, wasmModule;
test.before(async () => { wasmModule = await createQuarlen(); api = quarlenApi(wasmModule); });

test('extraction equals quarlen-extract for every seed and generated script', () => {
  const scripts = seeds();
  const random = rng(1);
  for (let k = 0; k < 150; ++k) scripts.push({ name: `generated ${k}`, script: randomScript(random) });
  for (const { name, script } of scripts) {
    const cat = api.open(script);
    assert.ok(Buffer.from(api.extraction()).equals(nativeExtract(script)), name);
    assert.strictEqual(cat.labelOffsets.length, cat.count + 1, name);
  }
});

test('insertion and its problems equal quarlen-insert, and so does the page\'s own file', () => {
  const random = rng(2);
  const scripts = seeds();
  for (let k = 0; k < 100; ++k) scripts.push({ name: `generated ${k}`, script: randomScript(random) });
  let refused = 0, written = 0;
  for (const { name, script, rest } of scripts) {
    const cat = api.open(script);
    const extraction = nativeExtract(script);
    // The untouched file gives back the script.
    const same = sameInsertion(api, script, extraction, 0, `${name} untouched`);
    assert.ok(same.ok && Buffer.from(same.script).equals(script), `${name} untouched`);
    if (rest) sameInsertion(api, script, rest, 0, `${name} seed bytes`);
    for (let round = 0; round < 2; ++round) {
      const cp = round === 0 ? 0 : pick(random, 2);
      const edited = editTranslation(extraction, random);
      const got = sameInsertion(api, script, edited, cp, `${name} edit ${round} cp ${cp}`);
      if (got.ok) ++written; else ++refused;
      const read = api.read(edited);
      if (read.problems.length) continue;
      // The page's fields from that file compose a file that the
      // inserter reads to the same new script, or the same refusals.
      const { texts, names } = fieldsOf(read, cat.count);
      const composed = api.compose('txt', texts, names);
      assert.ok(composed.ok, `${name}: ${JSON.stringify(composed.problems)}`);
      const again = sameInsertion(api, script, Buffer.from(composed.bytes), cp, `${name} composed`);
      assert.strictEqual(again.ok, got.ok, `${name} composed`);
      if (got.ok) assert.ok(Buffer.from(again.script).equals(Buffer.from(got.script)), name);
      // Each field's measure agrees with the inserter on what fits.
      const sizes = new Map();
      for (const p of got.problems || []) {
        const m = /needs (\d+) bytes/.exec(p.message);
        if (m) sizes.set(`${p.label}:${/new name/.test(p.message)}`, Number(m[1]));
      }
      const labels = new TextDecoder().decode(cat.labels);
      for (let i = 0; i < cat.count; ++i) {
        const label = labels.slice(cat.labelOffsets[i], cat.labelOffsets[i + 1]);
        for (const isName of [false, true]) {
          const value = isName ? names[i] : texts[i];
          if (value == null) continue;
          const m = api.measure(i, isName, cp, value);
          const budget = cat.budgets[2 * i + (isName ? 1 : 0)];
          if (m.unencodable === 0) assert.strictEqual(m.fits, m.bytes <= budget, `${name} ${label}`);
          const need = sizes.get(`${label}:${isName}`);
          if (need !== undefined) assert.ok(!m.fits && m.bytes === need, `${name} ${label}`);
        }
      }
    }
  }
  assert.ok(refused > 30 && written > 30, `refused ${refused}, written ${written}`);
});

test('the demo: the English file read into the fields composes it again', () => {
  const demo = (f) => fs.readFileSync(path.join(root, 'examples', f));
  const cat = api.open(demo('demo.s'));
  const read = api.read(demo('demo_en.txt'));
  assert.deepStrictEqual(read.problems, []);
  const { texts, names } = fieldsOf(read, cat.count);
  const inserted = api.insert(0, texts, names);
  assert.ok(inserted.ok && Buffer.from(inserted.script).equals(demo('demo_en.s')));
  // The file as the page saves it is demo_en.txt itself, the note it
  // holds kept.
  const saved = Buffer.from(api.compose('txt', texts, names).bytes).toString('utf16le');
  assert.strictEqual(saved, demo('demo_en.txt').toString('utf16le'));
});

test('what the text format cannot carry is refused in it with the entry\'s label, and goes into the new script through JSON', () => {
  const cat = api.open(fs.readFileSync(path.join(root, 'examples', 'demo.s')));
  const cases = [
    { entry: 0, text: 'two\nlines', name: null, want: ['0001: the new text holds a line break'] },
    { entry: 1, text: null, name: 'Sa]ki', want: ['0002: the new name holds a line break or a \']\''] },
    { entry: 1, text: 'ok\n', name: 'Sa\nki', want: ['0002: the new name', '0002: the new text'] },
    { entry: 8, text: 'ends in a CR\r', name: null, want: [] },
  ];
  // A new name alone on a message whose text runs over two lines.
  const word = (b, length) => Buffer.concat([Buffer.from([0, 4, 0, length]), b, Buffer.from([0])]);
  const twoLines = Buffer.concat([Buffer.from('HEAD'), word(Buffer.from([0x81, 0x94, 0x41]), 2),
                                  word(Buffer.from('one\ntwo'), 8)]);
  for (const { entry, text, name, want } of cases) {
    const texts = new Array(cat.count).fill(null);
    const names = new Array(cat.count).fill(null);
    texts[entry] = text;
    names[entry] = name;
    const composed = api.compose('txt', texts, names);
    const inserted = api.insert(0, texts, names);
    const got = composed.ok ? [] : composed.problems.map((p) => p.text);
    assert.strictEqual(got.length, want.length, JSON.stringify(got));
    want.forEach((w, k) => assert.ok(got[k].startsWith(w), got[k]));
    // The new script goes through JSON where the text format cannot
    // carry the translations.
    const json = api.insertFile(0, Buffer.from(api.compose('json', texts, names).bytes), 'json');
    assert.ok(inserted.ok && json.ok && Buffer.from(inserted.script).equals(Buffer.from(json.script)));
    if (composed.ok) {
      // A CR at the end stays part of the text, read back as it was typed.
      const read = api.read(composed.bytes);
      assert.deepStrictEqual(read.edits, [{ entry, text, name: null }]);
    }
  }
  const two = api.open(twoLines);
  assert.strictEqual(two.count, 1);
  const problems = api.compose('txt', [null], ['Bea']).problems.map((p) => p.text);
  assert.deepStrictEqual(problems, ['0001: the text holds a line break, which the text format cannot ' +
                                    'carry on the line of a new name: give the text on one line too']);
  assert.ok(api.compose('txt', ['one, two'], ['Bea']).ok);
  const renamed = api.insert(0, [null], ['B']);
  assert.ok(renamed.ok && renamed.changed === 1, JSON.stringify(renamed.problems));
});

// The page's fields as a PO file can hold them: every record of a speaker
// with the new name the first of them has, if any.
function oneNamePerSpeaker(cat, names) {
  const speakerOf = (i) => String.fromCharCode(...cat.speakers.subarray(cat.speakerOffsets[i],
                                                                        cat.speakerOffsets[i + 1]));
  const first = new Map();
  for (let i = 0; i < cat.count; ++i) {
    if (names[i] != null && !first.has(speakerOf(i))) first.set(speakerOf(i), names[i]);
  }
  return names.map((n, i) => (cat.kinds[i] & 4 && first.has(speakerOf(i)) ? first.get(speakerOf(i)) : n));
}

// Texts that the text format cannot carry and PO and JSON must escape.
const TRICKY = ['two\nlines', 'CR LF\r\nand CR\r', 'ends in a LF\n', '"quoted" \\ back\tslash',
                '\n', 'msgstr ""', '\\n not a line feed', '}\n]\n', 'emoji \u{1F600}'];

// `file` as text with a few random changes: lines dropped, doubled or
// swapped, a character changed, the end cut off.
function damaged(file, random) {
  const lines = Buffer.from(file).toString('utf8').split('\n');
  for (let k = 1 + pick(random, 3); k > 0 && lines.length > 1; --k) {
    const i = pick(random, lines.length);
    const r = random();
    if (r < 0.25) lines.splice(i, 1);
    else if (r < 0.45) lines.splice(i, 0, lines[i]);
    else if (r < 0.6) lines.splice(i, 2, lines[i + 1] ?? '', lines[i]);
    else if (r < 0.9 && lines[i].length) {
      const at = pick(random, lines[i].length);
      lines[i] = lines[i].slice(0, at) + ['"', '\\', '{', ',', 'x', '#'][pick(random, 6)] + lines[i].slice(at + 1);
    } else lines.length = i;
  }
  return Buffer.from(lines.join('\n'), 'utf8');
}

test('PO, JSON and XLIFF: the page writes what quarlen extract writes, and reads and inserts them as quarlen-insert does', () => {
  const random = rng(3);
  const scripts = seeds();
  for (let k = 0; k < 60; ++k) scripts.push({ name: `generated ${k}`, script: randomScript(random) });
  let written = 0, refused = 0, tricky = 0;
  for (const { name, script } of scripts) {
    const cat = api.open(script, 'x.s');
    const none = new Array(cat.count).fill(null);
    for (const format of ['po', 'json', 'xlf']) {
      const untouched = api.compose(format, none, none);
      assert.ok(untouched.ok, `${name} ${format}`);
      assert.ok(Buffer.from(untouched.bytes).equals(nativeWrite(script, format)), `${name} ${format}: as written`);
      const same = sameInsertion(api, script, Buffer.from(untouched.bytes), 0, `${name} ${format} untouched`, format);
      assert.ok(same.ok && Buffer.from(same.script).equals(script), `${name} ${format} untouched`);
    }
    if (cat.count === 0) continue;
    for (let round = 0; round < 2; ++round) {
      const cp = pick(random, 2);
      const read = api.read(editTranslation(nativeExtract(script), random));
      if (read.problems.length) continue;
      // An empty text or name, which PO cannot carry, is a space here.
      const texts = fieldsOf(read, cat.count).texts.map((t) => (t === '' ? ' ' : t));
      const names = oneNamePerSpeaker(cat, fieldsOf(read, cat.count).names.map((n) => (n === '' ? ' ' : n)));
      if (round === 1) {
        for (let k = 0; k < 3; ++k) texts[pick(random, cat.count)] = pick(random, 2) ? TRICKY[pick(random, TRICKY.length)] : null;
      }
      const txt = api.compose('txt', texts, names);
      if (!txt.ok) ++tricky;
      const results = [];
      for (const format of ['po', 'json', 'xlf']) {
        const what = `${name} round ${round} ${format} cp ${cp}`;
        const composed = api.compose(format, texts, names);
        assert.ok(composed.ok, `${what}: ${JSON.stringify(composed.problems)}`);
        const bytes = Buffer.from(composed.bytes);
        assert.ok(bytes.equals(nativeWriteWith(script, format, bytes)), `${what}: not as the writer carries it`);
        const got = sameInsertion(api, script, bytes, cp, what, format);
        results.push(got);
        if (got.ok) ++written; else ++refused;
        // Read back, the file gives the fields it was made of, which
        // compose it again byte for byte.
        const back = api.read(bytes, format);
        assert.deepStrictEqual(back.problems, [], what);
        const again = fieldsOf(back, cat.count);
        const recomposed = api.compose(format, again.texts, oneNamePerSpeaker(cat, again.names));
        assert.ok(Buffer.from(recomposed.bytes).equals(bytes), `${what}: read back`);
        // A damaged file: the same problems, or the same new script.
        sameInsertion(api, script, damaged(bytes, random), cp, `${what} damaged`, format);
        assert.ok(Array.isArray(api.read(damaged(bytes, random), format).problems), what);
      }
      // PO, JSON and XLIFF give the same new script, and so does the text
      // format where it can carry the texts.
      for (const other of results.slice(1)) {
        assert.strictEqual(results[0].ok, other.ok, name);
        if (results[0].ok) assert.ok(Buffer.from(results[0].script).equals(Buffer.from(other.script)), name);
      }
      if (txt.ok) {
        const plain = api.insertFile(cp, Buffer.from(txt.bytes));
        assert.strictEqual(plain.ok, results[0].ok, name);
        if (plain.ok) assert.ok(Buffer.from(plain.script).equals(Buffer.from(results[0].script)), name);
      }
    }
  }
  assert.ok(written > 20 && refused > 20 && tricky > 10, `written ${written}, refused ${refused}, tricky ${tricky}`);
});

test('the demo in PO, JSON and XLIFF: read into the fields, they give demo_en.s, and the writer\'s files again', () => {
  const demo = (f) => fs.readFileSync(path.join(root, 'examples', f));
  for (const format of ['po', 'json', 'xlf']) {
    const cat = api.open(demo('demo.s'), 'demo.s');
    const read = api.read(demo(`demo_en.${format}`), format);
    assert.deepStrictEqual(read.problems, [], format);
    const { texts, names } = fieldsOf(read, cat.count);
    const inserted = api.insert(0, texts, names);
    assert.ok(inserted.ok && Buffer.from(inserted.script).equals(demo('demo_en.s')), format);
    const composed = api.compose(format, texts, oneNamePerSpeaker(cat, names));
    const saved = Buffer.from(composed.bytes);
    // demo_en.po is the writer's file filled in, with the team's language
    // in its header, demo_en.xlf the writer's file filled in, and
    // demo_en.json laid out as a tool dumps it: saved unchanged, each is
    // the file read, its header and layout kept.
    assert.strictEqual(saved.toString('utf8'), demo(`demo_en.${format}`).toString('utf8'), format);
    assert.strictEqual(composed.made, 'edited', format);
    // With a text typed, PO and XLIFF are edited in place; the JSON file's
    // object stands on lines of its own layout, which cannot be: the page
    // writes the writer's layout of it, and says why.
    const typed = texts.slice();
    typed[0] = 'Typed.';
    const edited = api.compose(format, typed, oneNamePerSpeaker(cat, names));
    assert.strictEqual(edited.made, format === 'json' ? 'anew' : 'edited', format);
    if (format === 'json') assert.strictEqual(edited.why, 'it is not laid out as the library writes it');
    if (format === 'po') assert.ok(Buffer.from(edited.bytes).toString('utf8').includes('"Language: en\\n"'));
    assert.strictEqual(fieldsOf(api.read(Buffer.from(edited.bytes), format), cat.count).texts[0], 'Typed.', format);
    assert.ok(api.insertFile(0, saved, format).ok, format);
  }
});

test('what PO, JSON and XLIFF cannot carry is refused with the entry\'s label', () => {
  const cat = api.open(fs.readFileSync(path.join(root, 'examples', 'demo.s')), 'demo.s');
  // Entries 1 and 2 (0002, 0003) carry different speakers; find two
  // records of one speaker for the one-name rule.
  const speaker = (i) => String.fromCharCode(...cat.speakers.subarray(cat.speakerOffsets[i], cat.speakerOffsets[i + 1]));
  const withSpeaker = [...Array(cat.count).keys()].filter((i) => cat.kinds[i] & 4);
  const pair = withSpeaker.filter((i) => speaker(i) === speaker(withSpeaker[0]));
  assert.ok(pair.length >= 2);
  const label = (i) => new TextDecoder().decode(cat.labels.subarray(cat.labelOffsets[i], cat.labelOffsets[i + 1]));
  const half = (l, what) => [`${l}: the new ${what} holds half of a surrogate pair`];
  const cases = [
    { texts: { 0: '' }, po: ['0001: the new text is empty'], json: [], xlf: ['0001: the new text is empty'] },
    { texts: { 0: 'a\u240Db' }, po: ['0001: the new text holds U+240D'], json: [],
      xlf: ['0001: the new text holds a control picture'] },
    { texts: { 0: 'half \uD800 pair' }, po: half('0001', 'text'), json: half('0001', 'text'), xlf: half('0001', 'text') },
    { names: { [pair[0]]: 'x\uDC00' }, po: half(label(pair[0]), 'name'), json: half(label(pair[0]), 'name'),
      xlf: half(label(pair[0]), 'name') },
    // Two records of one speaker named apart: PO and XLIFF keep each record's own name.
    { names: { [pair[0]]: 'Saki', [pair[1]]: 'Sakiko' }, po: [], json: [], xlf: [] },
    { names: { [pair[0]]: 'Saki' }, po: [], json: [], xlf: [] },
    { names: { [pair[0]]: 'Saki', [pair[1]]: 'Saki' }, po: [], json: [], xlf: [] },
  ];
  for (const c of cases) {
    const texts = new Array(cat.count).fill(null);
    const names = new Array(cat.count).fill(null);
    for (const [i, v] of Object.entries(c.texts || {})) texts[i] = v;
    for (const [i, v] of Object.entries(c.names || {})) names[i] = v;
    const scripts = {};
    for (const format of ['po', 'json', 'xlf']) {
      const composed = api.compose(format, texts, names);
      const got = composed.ok ? [] : composed.problems.map((p) => p.text);
      assert.strictEqual(got.length, c[format].length, `${format} ${JSON.stringify(got)}`);
      c[format].forEach((w, k) => assert.ok(got[k].startsWith(w), got[k]));
      if (composed.ok) {
        const inserted = api.insertFile(0, Buffer.from(composed.bytes), format);
        assert.ok(inserted.entries > 0);
        if (inserted.ok) scripts[format] = Buffer.from(inserted.script);
      }
    }
    // Every format the page saves gives the same script.
    if (scripts.po && scripts.json) assert.ok(scripts.po.equals(scripts.json), JSON.stringify(c));
    if (scripts.po && scripts.xlf) assert.ok(scripts.po.equals(scripts.xlf), JSON.stringify(c));
  }
});

test('a translation marked for review is taken in with its mark, not as a plain translation', () => {
  const demo = (f) => fs.readFileSync(path.join(root, 'examples', f));
  const po = demo('demo_en.po').toString('utf8');
  const json = demo('demo_en.json').toString('utf8');
  const marked = {
    po: po.replace(/#, max-length:(\d+)\nmsgctxt "0001"/, '#, fuzzy, max-length:$1\nmsgctxt "0001"'),
    json: json.replace('"label": "0001",', '"label": "0001", "fuzzy": true,'),
  };
  for (const format of ['po', 'json']) {
    assert.notStrictEqual(marked[format], format === 'po' ? po : json, `${format}: the fixture is marked`);
    api.open(demo('demo.s'), 'demo.s');
    const read = api.read(Buffer.from(marked[format]), format);
    assert.ok(!read.edits.some((e) => e.entry === 0 && e.text !== null), format);
    assert.deepStrictEqual(read.problems, [], format);
    assert.deepStrictEqual(read.reviews.map((r) => [r.entry, r.text]), [[0, 'The rain woke me.']], format);
    // Composed again, the entry keeps its mark, and the inserter leaves it out.
    const texts = new Array(9).fill(null), names = new Array(9).fill(null);
    for (const e of read.edits.concat(read.reviews)) { texts[e.entry] = e.text; names[e.entry] = e.name; }
    const composed = api.compose(format, texts, names);
    assert.ok(composed.ok, format);
    const again = api.read(composed.bytes, format);
    assert.deepStrictEqual(again.reviews.map((r) => r.entry), [0], format);
    const inserted = api.insert(0, texts, names);
    assert.ok(inserted.ok, format);
    assert.strictEqual(inserted.changed, read.edits.length, `${format}: the marked entry left out`);
    api.clearReview(0);
    assert.strictEqual(api.insert(0, texts, names).changed, read.edits.length + 1, `${format}: accepted, it goes in`);
  }
});

test('the workbook: the page writes what quarlen extract writes, reads it as quarlen-insert does, and gives the script PO gives', () => {
  const random = rng(5);
  const scripts = seeds().slice(0, 40);
  for (let k = 0; k < 20; ++k) scripts.push({ name: `generated ${k}`, script: randomScript(random) });
  let written = 0, refused = 0;
  for (const { name, script } of scripts) {
    const cat = api.open(script, 'x.s');
    const none = new Array(cat.count).fill(null);
    const untouched = api.compose('xlsx', none, none);
    assert.ok(untouched.ok, name);
    assert.ok(Buffer.from(untouched.bytes).equals(nativeWrite(script, 'xlsx')), `${name}: as written`);
    const same = sameInsertion(api, script, Buffer.from(untouched.bytes), 0, `${name} xlsx untouched`, 'xlsx');
    assert.ok(same.ok && Buffer.from(same.script).equals(script), `${name} xlsx untouched`);
    if (cat.count === 0) continue;
    const cp = pick(random, 2);
    const read = api.read(editTranslation(nativeExtract(script), random));
    if (read.problems.length) continue;
    const texts = fieldsOf(read, cat.count).texts.map((t) => (t === '' ? ' ' : t));
    const names = oneNamePerSpeaker(cat, fieldsOf(read, cat.count).names.map((n) => (n === '' ? ' ' : n)));
    for (let k = 0; k < 2; ++k) texts[pick(random, cat.count)] = TRICKY[pick(random, TRICKY.length)];
    const what = `${name} xlsx cp ${cp}`;
    const composed = api.compose('xlsx', texts, names);
    assert.ok(composed.ok, `${what}: ${JSON.stringify(composed.problems)}`);
    const bytes = Buffer.from(composed.bytes);
    const got = sameInsertion(api, script, bytes, cp, what, 'xlsx');
    if (got.ok) ++written; else ++refused;
    const po = api.insertFile(cp, Buffer.from(api.compose('po', texts, names).bytes), 'po');
    assert.strictEqual(got.ok, po.ok, what);
    if (po.ok) assert.ok(Buffer.from(got.script).equals(Buffer.from(po.script)), `${what}: as PO`);
    // Read back, the workbook gives the fields it was made of, which
    // compose it again byte for byte.
    const back = api.read(bytes, 'xlsx');
    assert.deepStrictEqual(back.problems, [], what);
    const again = fieldsOf(back, cat.count);
    const recomposed = api.compose('xlsx', again.texts, oneNamePerSpeaker(cat, again.names));
    assert.ok(Buffer.from(recomposed.bytes).equals(bytes), `${what}: read back`);
    sameInsertion(api, script, damaged(bytes, random), cp, `${what} damaged`, 'xlsx');
  }
  assert.ok(written > 5 && refused > 2, `written ${written}, refused ${refused}`);
});

// A workbook a team added a sheet to, which another program saved: the
// page cannot edit it in place, and making it anew would lose the sheet,
// so the save is refused with what it would lose, as the merge refuses it;
// the workbook as the library wrote it is edited in place.
test('a workbook with a sheet of the team\'s is not saved anew without it', () => {
  const demo = fs.readFileSync(example('demo.s'));
  const written = nativeWrite(demo, 'xlsx');
  const dir = fs.mkdtempSync(path.join(work, 'team-'));
  const plain = path.join(dir, 'plain.xlsx'), team = path.join(dir, 'team.xlsx');
  fs.writeFileSync(plain, written);
  const py = spawnSync('/usr/bin/python3', ['-c',
    'import sys, openpyxl\nwb = openpyxl.load_workbook(sys.argv[1])\nwb.create_sheet("Glossary")["A1"] = "Saki"\nwb.save(sys.argv[2])',
    plain, team]);
  assert.strictEqual(py.status, 0, py.stderr.toString());
  for (const [file, refused] of [[plain, false], [team, true]]) {
    const cat = api.open(demo, 'demo.s');
    assert.deepStrictEqual(api.read(fs.readFileSync(file), 'xlsx').problems, [], file);
    const texts = new Array(cat.count).fill(null), names = new Array(cat.count).fill(null);
    texts[0] = 'Hello';
    const saved = api.compose('xlsx', texts, names);
    assert.strictEqual(saved.ok, !refused, file);
    if (refused) assert.match(saved.problems[0].text, /would lose the sheet "Glossary"/);
    else assert.strictEqual(saved.made, 'edited');
    // Another format is made from the fields as ever.
    assert.ok(api.compose('txt', texts, names).ok, file);
  }
});

// ---- a whole game: the quarlen program's commands over the module's folders

const { quarlenGameApi } = require(path.join(root, 'web', 'game_worker.js'));

const example = (name) => path.join(root, 'examples', name);

// The files of `dir` as the module takes them: { path, bytes }.
const filesOf = (dir) => Object.entries(treeOf(dir)).map(([p, bytes]) => ({ path: p, bytes }));

// The module's files (`got`, { path, bytes }) are those of `want` (path -> bytes).
function sameTree(got, want, what) {
  assert.deepStrictEqual(got.map((f) => f.path).sort(), Object.keys(want).sort(), `${what}: the files`);
  for (const f of got) assert.ok(Buffer.from(f.bytes).equals(want[f.path]), `${what}: ${f.path} differs`);
}

// A game in a folder of its own for the native program: the folder `game`
// of examples/ as game/, the translation files of `translations` (one of
// examples/ too, or none) as translations/; run(args) runs quarlen there,
// with the relative paths the module is given.
function nativeGame(game, translations) {
  const dir = fs.mkdtempSync(path.join(work, 'game-'));
  fs.cpSync(example(game), path.join(dir, 'game'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'translations'));
  if (translations) fs.cpSync(example(translations), path.join(dir, 'translations'), { recursive: true });
  return {
    dir,
    run(...args) {
      const r = spawnSync(path.join(nativeBuild, 'quarlen'), [args[0], '--jobs', '1', ...args.slice(1)], { cwd: dir });
      return { status: r.status, out: r.stdout.toString('utf8'), err: r.stderr.toString('utf8') };
    },
    tree: (folder) => treeOf(path.join(dir, folder)),
  };
}

// The same game in the module's folders, loaded as the page loads it.
function moduleGame(api, game, translations) {
  api.gameLoad(filesOf(example(game)), translations ? filesOf(example(translations)) : [],
               { game: 'game', translations: 'translations', new: 'new' });
  return api;
}

test('a whole game: extract, check, fill and insert in the module equal quarlen\'s, file for file and line for line', async () => {
  const module = quarlenGameApi(await createQuarlen());
  const cases = [
    { what: 'examples/game with game_draft', game: 'game', translations: 'game_draft', format: 'txt' },
    { what: 'examples/game, new files in PO', game: 'game', format: 'po' },
    { what: 'examples/game, new files in JSON (with their records)', game: 'game', format: 'json' },
    { what: 'examples/game_v2 over examples/game\'s translations', game: 'game_v2', translations: 'game_en', format: 'txt' },
    { what: 'examples/game with game_en, new files in XLIFF', game: 'game', translations: 'game_en', format: 'xlf' },
    { what: 'examples/game, new files as workbooks', game: 'game', format: 'xlsx' },
  ];
  for (const c of cases) {
    const native = nativeGame(c.game, c.translations);
    const api = moduleGame(module, c.game, c.translations);
    const steps = [
      ['extract', { format: c.format }, ['extract', '--format', formatOption(c.format)], 'translations'],
      ['check', { cp: 0 }, ['check'], null],
      ['fill', { cp: 0 }, ['fill'], 'translations'],
      ['insert', { cp: 0, partial: true }, ['insert', '--partial'], 'new'],
      ['insert', { cp: 1 }, ['insert', '--encoding', 'cp936'], 'new'],
    ];
    for (const [command, options, args, folder] of steps) {
      const what = `${c.what}: ${args.join(' ')}`;
      if (command === 'insert') fs.rmSync(path.join(native.dir, 'new'), { recursive: true, force: true });
      const want = native.run(...args, 'game', 'translations', ...(command === 'insert' ? ['new'] : []));
      const got = api.gameRun(command, options);
      assert.strictEqual(got.status, want.status, `${what}: status ${got.err}`);
      assert.strictEqual(got.out, want.out, `${what}: standard output`);
      assert.strictEqual(got.err, want.err, `${what}: standard error`);
      if (folder) sameTree(api.gameFiles(folder), native.tree(folder), what);
    }
    // check's table as the rows the page lists.
    const check = api.gameCheck(0);
    const scripts = Object.keys(treeOf(example(c.game)));
    assert.deepStrictEqual(check.rows.map((r) => r.name), scripts, c.what);
    for (const r of check.rows) {
      assert.ok(r.entries > 0 && r.translated != null && r.problems != null, `${c.what}: ${JSON.stringify(r)}`);
    }
  }
  // The patched script's merge, and its line of counts.
  const merged = moduleGame(module, 'game_v2', 'game_en').gameRun('extract');
  assert.match(merged.err, /^merged 'translations\/scenario\/ch01\.txt': \d+ entries, \d+ carried over, /m);
});

test('other translations for the game loaded: its scripts kept as they were, the other folders made anew with them', async () => {
  const Module = await createQuarlen();
  const api = quarlenGameApi(Module);
  api.gameLoad(filesOf(example('game')), filesOf(example('game_draft')), { game: 'game', translations: 'game_draft' });
  api.gameRun('extract', { format: 'txt' });
  api.gameRun('insert', { cp: 0, partial: true });
  assert.ok(api.gameFiles('new').length > 0, 'new scripts written');
  const folders = api.gameLoad(null, filesOf(example('game_en')), { game: 'other', translations: 'game_en' });
  assert.deepStrictEqual(folders, { game: 'game', translations: 'game_en', new: 'game_new' });
  assert.deepStrictEqual(Module.FS.readdir('/game-work').sort(), ['.', '..', 'game', 'game_en']);
  sameTree(api.gameFiles('game'), treeOf(example('game')), 'the game kept');
  sameTree(api.gameFiles('translations'), treeOf(example('game_en')), 'the translations');
  // The commands see what the game loaded whole with these files gives.
  const check = api.gameRun('check', { cp: 0 });
  api.gameLoad(filesOf(example('game')), filesOf(example('game_en')), { game: 'game', translations: 'game_en' });
  assert.deepStrictEqual(check, api.gameRun('check', { cp: 0 }));
});

// A message of two records, its speaker's name and a text that runs over
// two lines: the text format cannot carry a new name alone for it.
function twoLineScript() {
  const word = (b, length) => Buffer.concat([Buffer.from([0, 4, 0, length]), b, Buffer.from([0])]);
  return Buffer.concat([Buffer.from('HEAD'), word(Buffer.from([0x81, 0x94, 0x41]), 2), word(Buffer.from('one\ntwo'), 8)]);
}

test('the bridge reads every kind of value the library writes, at its edges', () => {
  const sample = quarlenDecode(wasmModule, wasmModule._qw_reply_sample());
  const typed = (Type, items) => { assert.ok(items instanceof Type); return Array.from(items); };
  assert.deepStrictEqual(Object.keys(sample), ['null', 'uint', 'int', 'false', 'true', 'utf8', 'utf16', 'bytes',
                                                'uint16s', 'uint32s', 'int32s', 'empty', 'list', 'n'.repeat(255)]);
  assert.strictEqual(sample.null, null);
  assert.strictEqual(sample.uint, 0xffffffff);
  assert.strictEqual(sample.int, -0x80000000);
  assert.strictEqual(sample.false, false);
  assert.strictEqual(sample.true, true);
  assert.strictEqual(sample.utf8, 'ça ●😀');
  // Halves of pairs come through as they are: a text typed with one is
  // measured and refused as the library sees it.
  assert.strictEqual(sample.utf16, 'a\uD800b\uDFFF\uFFFF');
  assert.deepStrictEqual(typed(Uint8Array, sample.bytes), [0, 0xff, 0x80]);
  assert.deepStrictEqual(typed(Uint16Array, sample.uint16s), [0x61, 0xd800, 0x62, 0xdfff, 0xffff]);
  assert.deepStrictEqual(typed(Uint32Array, sample.uint32s), [0, 1, 0xffffffff]);
  assert.deepStrictEqual(typed(Int32Array, sample.int32s), [-1, 0, -0x80000000, 0x7fffffff]);
  assert.deepStrictEqual(typed(Uint32Array, sample.empty), []);
  assert.deepStrictEqual(sample.list, ['', [], {}]);
  assert.strictEqual(sample['n'.repeat(255)], '');
  // The arrays are copies: the module's memory, reused, leaves them be.
  const copy = Array.from(sample.uint32s);
  for (let k = 0; k < 50; ++k) quarlenDecode(wasmModule, wasmModule._qw_reply_sample());
  assert.deepStrictEqual(Array.from(sample.uint32s), copy);
});

test('every result of the bridge holds the fields the page reads, of their types', () => {
  const demo = fs.readFileSync(path.join(root, 'examples', 'demo.s'));
  const cat = api.open(demo, 'demo.s');
  const none = new Array(cat.count).fill(null);
  const texts = none.slice();
  texts[0] = 'Hello';
  const number = (v) => typeof v === 'number';
  const string = (v) => typeof v === 'string';
  const nullOr = (is) => (v) => v === null || is(v);
  const array = (is) => (v) => Array.isArray(v) && v.every(is);
  const typedArray = (Type) => (v) => v instanceof Type;
  const problem = (v) => has(v, { line: number, label: string, message: string, text: string });
  const has = (value, fields) => {
    assert.deepStrictEqual(Object.keys(value).sort(), Object.keys(fields).sort());
    for (const [name, is] of Object.entries(fields)) assert.ok(is(value[name]), `${name}: ${value[name]}`);
    return true;
  };
  const insertion = { entries: number, changed: number, unchanged: number, warnings: array(problem), ok: (v) => typeof v === 'boolean' };
  const cases = [
    ['open', cat, { count: number, kinds: typedArray(Uint8Array), labels: typedArray(Uint8Array),
                    labelOffsets: typedArray(Uint32Array), texts: typedArray(Uint16Array),
                    textOffsets: typedArray(Uint32Array), speakers: typedArray(Uint16Array),
                    speakerOffsets: typedArray(Uint32Array), budgets: typedArray(Int32Array), records: number }],
    ['measure', api.measure(0, false, 0, `${'a'.repeat(4000)}é`),
     { bytes: number, fits: (v) => v === false, marker: (v) => v === false, unencodable: number,
       bad: array((b) => b.length === 2 && b.every(number)), flags: number, over: string }],
    ['identical', api.identical(0, false), { hash: array(number), entries: typedArray(Uint32Array) }],
    ['compose', api.compose('txt', texts, none), { ok: (v) => v === true, bytes: typedArray(Uint8Array), made: string, why: string }],
    ['compose refused', api.compose('txt', ['a\nb', ...none.slice(1)], none), { ok: (v) => v === false, problems: array(problem) }],
    ['insert', api.insert(0, texts, none), { ...insertion, script: typedArray(Uint8Array) }],
    ['insert refused', api.insertFile(0, Buffer.from('not a translation file')), { ...insertion, problems: array(problem) }],
    ['read', api.read(fs.readFileSync(path.join(root, 'examples', 'demo_en.txt'))),
     { edits: array((e) => has(e, { entry: number, text: nullOr(string), name: nullOr(string) })),
       problems: array(problem), reviews: array(() => true) }],
    ['tables', api.tables(), { formats: array((f) => has(f, { name: string, key: string, extension: string,
                                                              extensions: array(string), label: string })),
                               codepages: array((c) => has(c, { name: string, label: string })),
                               problemFlags: (v) => Object.values(v).every(number), rescueFormats: array(string) }],
  ];
  for (const [name, value, fields] of cases) assert.ok(has(value, fields), name);
  assert.strictEqual(api.measure(cat.count, false, 0, 'x'), null);
  assert.ok(array(array(problem))(api.carries(0, 'a\nb', null)));
  assert.ok(has(api.measureAll(0, texts, none), { bytes: typedArray(Int32Array), flags: typedArray(Uint8Array),
                                                 bad: typedArray(Int32Array), overSlots: typedArray(Int32Array),
                                                 overWords: string }));
  assert.strictEqual(api.hash().length, 16);
  assert.ok(api.extraction() instanceof Uint8Array);
  // A file kept for review: its marks come through by name too.
  const po = fs.readFileSync(path.join(root, 'examples', 'demo_en.po')).toString('utf8')
    .replace(/#, max-length:(\d+)\nmsgctxt "0001"/, '#, fuzzy, max-length:$1\nmsgctxt "0001"');
  const [review] = api.read(Buffer.from(po), 'po').reviews;
  has(review, { entry: number, text: string, name: nullOr(string), previous: string, previousLabel: string });
});

test('the library\'s tables are its formats and code pages, and the page reads every extension of them', () => {
  const rows = JSON.parse(spawnSync('python3', [path.join(root, 'tools', 'format_table.py'), root]).stdout);
  const tables = api.tables();
  assert.deepStrictEqual(tables.formats.map((f) => ({ name: f.name, extensions: f.extensions })), rows);
  for (const f of tables.formats) {
    assert.strictEqual(f.extension, f.extensions[0]);
    assert.strictEqual(f.key, f.extension.slice(1));
    assert.ok(f.label.length > 0, f.name);
  }
  assert.deepStrictEqual(api.formats(), rows.flatMap((r) => r.extensions.map((e) => e.slice(1))));
  assert.ok(api.formats().includes('xliff'));
  assert.deepStrictEqual(tables.codepages.map((c) => c.name), ['cp932', 'cp936']);
  assert.deepStrictEqual(new Set(Object.values(tables.problemFlags)).size, Object.keys(tables.problemFlags).length);
  // The page's number of a code page is its place in the list: a text
  api.open(fs.readFileSync(path.join(root, 'examples', 'demo.s')));
  // measured in each has the code page's codes: 们 is GBK's alone, ｱ
  // (half-width) Shift_JIS's.
  assert.deepStrictEqual(tables.codepages.map((_, k) => ['\u4eec', '\uff71'].map((c) => api.measure(0, false, k, c).unencodable)),
                         [[1, 0], [0, 1]]);
});

test('what a format cannot carry is the library\'s check, as saving runs it', () => {
  const cat = api.open(twoLineScript());
  const keys = api.tables().formats.map((f) => f.key);
  const cases = [
    // A new name alone repeats the script's text, two lines, on the ○ line.
    { text: null, name: 'Bea', txt: ['0001: the text holds a line break, which the text format cannot carry on the line of a new name'] },
    { text: 'one, two', name: 'Bea', txt: [] },
    { text: 'one\ntwo', name: null, txt: ['0001: the new text holds a line break'] },
    { text: null, name: 'B]a', txt: ['0001: the new name holds a line break or a \']\'', '0001: the text holds a line break'] },
  ];
  for (const c of cases) {
    const carries = api.carries(0, c.text, c.name);
    assert.strictEqual(carries.length, keys.length);
    keys.forEach((key, k) => {
      const want = key === 'txt' ? c.txt : [];
      assert.strictEqual(carries[k].length, want.length, `${key} ${JSON.stringify(c)}: ${JSON.stringify(carries[k])}`);
      want.forEach((w, n) => assert.ok(carries[k][n].text.startsWith(w), carries[k][n].text));
    });
    // As saving refuses it, word for word, label and all.
    const composed = api.compose('txt', [c.text], [c.name]);
    assert.deepStrictEqual(composed.ok ? [] : composed.problems, carries[0]);
  }
  assert.strictEqual(cat.count, 1);
  assert.deepStrictEqual(api.carries(0, null, null), keys.map(() => []));
  assert.deepStrictEqual(api.carries(5, 'a\nb', null), keys.map(() => []));
});

test('measuring every field at once gives what measuring each gives, in both code pages', () => {
  const random = rng(7);
  const pieces = ['ok', 'é', '\u4eec', '\uff71', '\n', ']', '＃', 'long text '.repeat(8), '\uD800'];
  for (let k = 0; k < 40; ++k) {
    const cat = api.open(randomScript(random));
    const texts = new Array(cat.count).fill(null);
    const names = new Array(cat.count).fill(null);
    const words = () => Array.from({ length: 1 + Math.floor(random() * 3) }, () => pick(random, pieces)).join('');
    for (let i = 0; i < cat.count; ++i) {
      if (random() < 0.6) texts[i] = random() < 0.1 ? '' : words();
      if (random() < 0.3) names[i] = words();
    }
    for (const cp of [0, 1]) {
      const all = api.measureAll(cp, texts, names);
      const bytes = new Int32Array(2 * cat.count).fill(-1);
      const flags = new Uint8Array(cat.count);
      const bad = [], slots = [], over = [];
      for (let i = 0; i < cat.count; ++i) {
        [texts[i], names[i]].forEach((s, isName) => {
          if (s == null) return;
          const m = api.measure(i, isName === 1, cp, s);
          bytes[2 * i + isName] = m.bytes;
          flags[i] |= m.flags;
          for (const [c, n] of m.bad) bad.push(i, isName, c, n);
          if (m.over) { slots.push(2 * i + isName); over.push(m.over); }
        });
      }
      const name = `script ${k}, code page ${cp}`;
      assert.deepStrictEqual(Array.from(all.bytes), Array.from(bytes), name);
      assert.deepStrictEqual(Array.from(all.flags), Array.from(flags), name);
      assert.deepStrictEqual(Array.from(all.bad), bad, name);
      assert.deepStrictEqual(Array.from(all.overSlots), slots, name);
      assert.strictEqual(all.overWords, over.join('\n'), name);
    }
  }
});

test('a script and its translation file read from Blobs straight into the module\'s memory give what their bytes give; a script set aside comes back as it was', async () => {
  const demo = (f) => fs.readFileSync(path.join(root, 'examples', f));
  const random = rng(7);
  const cases = [{ name: 'demo', script: demo('demo.s'), file: demo('demo_en.txt') },
    { name: 'empty', script: Buffer.alloc(0), file: Buffer.alloc(0) }];
  for (let k = 0; k < 20; ++k) {
    const script = randomScript(random);
    cases.push({ name: `generated ${k}`, script, file: editTranslation(nativeExtract(script), random) });
  }
  // What the page makes of a script and a file: its catalogue, the file
  // read, and the file saved again from its fields (which edits the file
  // read in place, so holds it).
  const made = (cat, read) => {
    const { texts, names } = fieldsOf(read, cat.count);
    return { cat, read, hash: api.hash(), saved: api.compose('txt', texts, names) };
  };
  for (const { name, script, file } of cases) {
    const fromBytes = made(api.open(script, 'x.s'), api.read(file, 'txt'));
    const fromBlobs = made(await api.openFile(new Blob([script]), 'x.s'), await api.readFile(new Blob([file]), 'txt'));
    assert.deepStrictEqual(fromBlobs, fromBytes, name);
    // Another script opened in its place while it is set aside.
    api.setAside();
    api.open(demo('demo.s'), 'demo.s');
    api.read(demo('demo_en.txt'), 'txt');
    api.takeBack();
    const { texts, names } = fieldsOf(fromBytes.read, fromBytes.cat.count);
    assert.deepStrictEqual([api.hash(), api.compose('txt', texts, names)], [fromBytes.hash, fromBytes.saved], `${name}, taken back`);
  }
});

test('a translation file\'s edits handed over in parts of any size are its edits read whole, in order, and are let go after the last', () => {
  const demo = (f) => fs.readFileSync(path.join(root, 'examples', f));
  const random = rng(11);
  const cases = [{ name: 'demo', script: demo('demo.s'), file: demo('demo_en.txt') }];
  for (let k = 0; k < 6; ++k) {
    const script = randomScript(random);
    cases.push({ name: `generated ${k}`, script, file: editTranslation(nativeExtract(script), random) });
  }
  for (const { name, script, file } of cases) {
    api.open(script, 'x.s');
    const whole = api.read(file, 'txt');
    for (const units of [0, 1, 7, 100]) {
      const head = api.readHead(file, 'txt');
      assert.deepStrictEqual([head.count, head.problems, head.reviews], [whole.edits.length, whole.problems, whole.reviews], name);
      const edits = [];
      while (edits.length < head.count) {
        const part = api.editsPart(edits.length, units);
        assert.ok(part.length > 0, `${name}, parts of ${units}: a part holds an edit at least`);
        edits.push(...part);
      }
      assert.deepStrictEqual(edits, whole.edits, `${name}, parts of ${units}`);
      assert.deepStrictEqual(api.editsPart(0, units), [], `${name}, parts of ${units}: nothing is held after the last`);
    }
  }
});

test('a translation file read in place in the module, in every format and text encoding, gives and saves what its bytes give', async () => {
  const demo = (f) => fs.readFileSync(path.join(root, 'examples', f));
  const le = demo('demo_en.txt');
  const be = Buffer.from(le);
  be.swap16();
  const text = le.subarray(2).toString('utf16le');
  const cases = [
    ['txt', 'UTF-16LE', le], ['txt', 'UTF-16BE', be],
    ['txt', 'UTF-8', Buffer.from(text, 'utf8')], ['txt', 'UTF-8 with BOM', Buffer.from(`\ufeff${text}`, 'utf8')],
    ['po', 'PO', demo('demo_en.po')], ['json', 'JSON', demo('demo_en.json')], ['xlf', 'XLIFF', demo('demo_en.xlf')],
  ];
  for (const [format, what, file] of cases) {
    const cat = api.open(demo('demo.s'), 'demo.s');
    const fromBytes = api.read(file, format);
    const { texts, names } = fieldsOf(fromBytes, cat.count);
    texts[0] = 'Typed.';
    const savedFromBytes = api.compose(format, texts, names);
    // Twice, the second file's room made where the first one was kept.
    for (const time of ['first', 'again']) {
      const fromBlob = await api.readFile(new Blob([file]), format);
      assert.deepStrictEqual(fromBlob, fromBytes, `${what}, ${time}`);
      assert.deepStrictEqual(api.compose(format, texts, names), savedFromBytes, `${what}, ${time}: saved`);
    }
    assert.deepStrictEqual(fieldsOf(api.read(Buffer.from(savedFromBytes.bytes), format), cat.count).texts[0], 'Typed.', what);
  }
});

// ---- the box, the named checks and the glossary

const { quarlenBoxApi } = require(path.join(root, 'web', 'box_worker.js'));

// The translations of examples/game_box_en as a PO file of examples/game_box
// made in the module, and what quarlen wrap makes of that file natively.
function boxExample() {
  const script = fs.readFileSync(path.join(example('game_box'), 'scenario', 'ch01.s'));
  const cat = api.open(script, 'scenario/ch01.s');
  const read = api.read(fs.readFileSync(path.join(example('game_box_en'), 'scenario', 'ch01.txt')), 'txt');
  const { texts, names } = fieldsOf(read, cat.count);
  const po = api.compose('po', texts, names);
  assert.ok(po.ok, JSON.stringify(po.problems));
  const native = nativeGame('game_box');
  fs.mkdirSync(path.join(native.dir, 'translations', 'scenario'));
  fs.writeFileSync(path.join(native.dir, 'translations', 'scenario', 'ch01.po'), po.bytes);
  const r = native.run('wrap', 'game', 'translations');
  assert.strictEqual(r.status, 0, r.err);
  return { cat, texts, names, wrapped: native.tree('translations')['scenario/ch01.po'] };
}

test('the box in the module: the learned box, each line\'s cells, wrap equal to quarlen wrap, the checks\' table and the glossary\'s terms', () => {
  const box = quarlenBoxApi(wasmModule);
  assert.deepStrictEqual(box.setSettings(null), { ok: true, error: '', checks: false });
  const { cat, texts, names, wrapped } = boxExample();
  const message = box.boxes().find((b) => b.kind === 'message');
  assert.deepStrictEqual(message, { kind: 'message', width: 36, lines: 3, lineBreak: 'CR LF' });
  // The cells of each line: one a byte, two a two-byte character; past the box, words for it.
  const first = texts.findIndex((s, i) => s != null && (cat.kinds[i] & 3) === 0);
  const cases = [
    { text: 'abc', cells: [3], over: 0 },
    { text: 'ab\r\n\u3042\u3044', cells: [2, 4], over: 0 },
    { text: 'x'.repeat(40), cells: [40], over: 1 },
    { text: 'a\nb\nc\nd', cells: [1, 1, 1, 1], over: 1 },
  ];
  for (const c of cases) {
    const got = box.boxLines(first, false, 0, c.text);
    assert.deepStrictEqual([got.kind, got.width, got.lines, Array.from(got.cells)], ['message', 36, 3, c.cells], c.text);
    assert.strictEqual(got.over.length, c.over, c.text);
    for (const o of got.over) assert.match(o.words, /message box holds/);
  }
  // Wrapping all of them, then saving as PO, gives quarlen wrap's file byte for byte.
  const done = box.wrapAll(0, [], texts);
  assert.ok(done.changed.length > 0, 'something to wrap');
  const after = texts.slice();
  for (const [i, s] of done.changed) after[i] = s;
  assert.ok(Buffer.from(api.compose('po', after, names).bytes).equals(wrapped), 'the wrapped file is quarlen wrap\'s');
  // A second wrap changes nothing; a box set in quarlen.toml stands over the learned one.
  assert.deepStrictEqual(box.wrapAll(0, [], after).changed, []);
  assert.deepStrictEqual(box.setSettings('[box.message]\nwidth = 20\n'), { ok: true, error: '', checks: false });
  assert.strictEqual(box.boxes().find((b) => b.kind === 'message').width, 20);
  assert.strictEqual(box.setSettings('[box.message\n').ok, false);
  assert.deepStrictEqual(box.setSettings('[checks]\nnumbers = false\n'), { ok: true, error: '', checks: true });
  assert.deepStrictEqual(box.setSettings(null), { ok: true, error: '', checks: false });
  // The checks are the library's table, and each warning names one of them.
  const checks = box.checks();
  assert.ok(checks.some((c) => c.name === 'numbers') && checks.every((c) => c.name && c.summary));
  const source = api.open(fs.readFileSync(path.join(root, 'examples', 'demo.s')), 'demo.s');
  const refs = Array.from({ length: source.count }, (_, i) => String.fromCharCode(...source.texts.subarray(source.textOffsets[i], source.textOffsets[i + 1])));
  const withNumbers = refs.findIndex((s) => /[0-9０-９]/.test(s));
  const numbered = new Array(source.count).fill(null);
  numbered[withNumbers === -1 ? 0 : withNumbers] = 'no digits here';
  const found = box.runChecks(numbered);
  assert.strictEqual(found.entries.length, found.checks.length);
  assert.strictEqual(found.words === '' ? 0 : found.words.split('\n').length, found.entries.length);
  for (const c of found.checks) assert.ok(c >= 0 && c < checks.length);
  // The glossary's terms in an entry's text, with their translations.
  const term = refs[0].slice(0, 2);
  assert.deepStrictEqual(box.setGlossary('glossary.tsv', `term\ttranslation\tnote\n${term}\tTERM\tseen\n`), { ok: true, error: '', checks: true });
  assert.deepStrictEqual(box.terms(0), [{ term, translation: 'TERM', note: 'seen' }]);
  assert.strictEqual(box.setGlossary('glossary.doc', 'x').ok, false);
  const glossaryWarnings = box.runChecks(new Array(source.count).fill('x'));
  assert.ok(glossaryWarnings.checks.includes(checks.findIndex((c) => c.name === 'glossary')), 'a term without its translation is warned of');
  box.setGlossary('glossary.tsv', null);
  assert.deepStrictEqual(box.terms(0), []);
});

test('a game\'s box in the module is quarlen box\'s, learned from every script under the translations\' quarlen.toml, for each script opened', async () => {
  const Module = await createQuarlen();
  const game = Object.assign(quarlenApi(Module), quarlenGameApi(Module));
  const box = quarlenBoxApi(Module);
  const cases = [
    { what: 'learned', toml: null, message: { width: 36, lines: 3, lineBreak: 'CR LF' } },
    { what: 'quarlen.toml over it', toml: '[box.message]\nlines = 2\n', message: { width: 36, lines: 2, lineBreak: 'CR LF' } },
  ];
  for (const c of cases) {
    const translations = filesOf(example('game_box_en'));
    if (c.toml) translations.push({ path: 'quarlen.toml', bytes: new TextEncoder().encode(c.toml) });
    moduleGame(game, 'game_box');
    game.gameAdd('translations', translations);
    assert.deepStrictEqual(box.useGameBoxes('game', 'translations'), { ok: true, error: '', checks: false }, c.what);
    // What quarlen box prints of the same folders.
    const native = nativeGame('game_box', 'game_box_en');
    if (c.toml) fs.writeFileSync(path.join(native.dir, 'translations', 'quarlen.toml'), c.toml);
    const printed = native.run('box', 'game', 'translations').out.split('\n').find((l) => l.startsWith('message'));
    const [, , , width, lines] = printed.trim().split(/\s+/);
    assert.deepStrictEqual([Number(width), Number(lines)], [c.message.width, c.message.lines], `${c.what}: quarlen box`);
    game.open(fs.readFileSync(path.join(example('game_box'), 'scenario', 'ch01.s')), 'scenario/ch01.s');
    assert.deepStrictEqual(box.boxes().find((b) => b.kind === 'message'), { kind: 'message', ...c.message }, c.what);
  }
});
