// Scripts and edited translation files for the page's tests and benchmark,
// made here from a seeded generator: the record layouts of
// script/records.h with texts of every kind, rooms wider than their texts,
// texts that fill their rooms and bytes between the records; and the
// files of a folder, which the tests of a whole game compare.
'use strict';

const fs = require('fs');
const path = require('path');

// A generator of numbers in [0, 1) from `seed` (mulberry32).
function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let x = a;
    x = Math.imul(x ^ (x >>> 15), x | 1);
    x ^= x + Math.imul(x ^ (x >>> 7), x | 61);
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  };
}

const pick = (random, n) => Math.floor(random() * n);

// Code page 932 text of about `chars` characters: ASCII, kana, kanji,
// halfwidth katakana, and now and then a pair the code page does not map.
function cp932Text(random, chars) {
  const out = [];
  for (let i = 0; i < chars; ++i) {
    const r = random();
    if (r < 0.3) out.push(0x20 + pick(random, 0x5f));
    else if (r < 0.6) out.push(0x82, 0x9f + pick(random, 0x53));
    else if (r < 0.85) out.push(0x88 + pick(random, 0x10), 0x40 + pick(random, 0x3f));
    else if (r < 0.97) out.push(0xa1 + pick(random, 0x3f));
    else out.push(0x85, 0x40 + pick(random, 0x3f));
  }
  return out;
}

// One record: signature, length byte (or two for a choice), text, NUL, and
// `extra` bytes more of room.
function record(kind, text, extra) {
  const room = text.length + 1 + extra;
  if (kind === 'choice') return [0x1d, 0x08, room & 0xff, room >> 8, 0x41, 0x42, 0x43, 0x44, ...text, 0, ...new Array(extra).fill(0x5a)];
  const sig = kind === 'email' ? [0x3f, 0x04, 0x00] : [0x00, 0x04, 0x00];
  const body = kind === 'name' ? [0x81, 0x94, ...text] : text;
  // A name's length leaves out its marker: its record goes on at +6+L.
  return [...sig, Math.min(255, text.length + 1 + extra), ...body, 0, ...new Array(extra).fill(0x01)];
}

// A script of a few dozen records of every kind.
function randomScript(random, records = 5 + pick(random, 40)) {
  const bytes = [0x48, 0x45, 0x41, 0x44];
  for (let r = 0; r < records; ++r) {
    const kind = ['word', 'word', 'name', 'email', 'choice'][pick(random, 5)];
    const text = cp932Text(random, pick(random, 20)).slice(0, 200);
    const extra = random() < 0.5 ? 0 : pick(random, 8);
    if (kind === 'name') bytes.push(...record('name', text.slice(0, 12), extra), ...record('word', text, 0));
    else bytes.push(...record(kind, text, extra));
    if (random() < 0.3) for (let k = pick(random, 6); k > 0; --k) bytes.push(pick(random, 256));
  }
  if (random() < 0.2) bytes.length -= pick(random, Math.min(10, bytes.length - 4));
  return Buffer.from(bytes);
}

// A new text for a field: fitting or too long ASCII, Japanese, characters
// without a code in cp932 or cp936, the name marker first, a NUL.
function newText(random, units) {
  const r = random();
  const n = Math.max(0, units + pick(random, 7) - 3);
  const ascii = () => {
    let s = '';
    for (let i = 0; i < n; ++i) s += String.fromCharCode(0x20 + pick(random, 0x5f));
    return s;
  };
  if (r < 0.4) return ascii();
  if (r < 0.55) return 'あいうえお漢字'.repeat(1 + pick(random, 3)).slice(0, 1 + pick(random, 12));
  if (r < 0.65) return `${ascii().slice(0, 3)}é—${ascii().slice(3)}`;
  if (r < 0.72) return `＃${ascii()}`;
  if (r < 0.76) return `a\u0000b`;
  if (r < 0.82) return `简体中文${ascii().slice(0, 4)}`;
  return ascii().slice(0, Math.max(0, n - 6));
}

// `file` (a UTF-16LE translation file as the extractor writes it) with some
// ○ lines changed: new texts, new speaker names, or both.
function editTranslation(file, random) {
  const text = file.toString('utf16le');
  const lines = text.split('\r\n');
  for (let i = 0; i < lines.length; ++i) {
    const m = /^(○[^○]*○)(\[[^\]]*\])?(.*)$/su.exec(lines[i]);
    if (!m || random() < 0.4) continue;
    let [, head, speaker, rest] = m;
    if (speaker && random() < 0.5) speaker = `[${newText(random, speaker.length).replace(/[\]\n]/g, '')}]`;
    if (random() < 0.8) rest = newText(random, 2 * rest.length);
    lines[i] = head + (speaker || '') + rest;
  }
  return Buffer.from(lines.join('\r\n'), 'utf16le');
}

// Every file under `dir` (none when it is missing): path, with "/", -> bytes.
function treeOf(dir) {
  const files = {};
  const walk = (at, prefix) => {
    for (const name of fs.readdirSync(at).sort()) {
      const full = path.join(at, name);
      if (fs.statSync(full).isDirectory()) walk(full, `${prefix}${name}/`);
      else files[`${prefix}${name}`] = fs.readFileSync(full);
    }
  };
  if (fs.existsSync(dir)) walk(dir, '');
  return files;
}

module.exports = { rng, pick, record, randomScript, editTranslation, cp932Text, treeOf };
