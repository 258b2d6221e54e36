// The box, the terms and the named checks in the page, in a real browser
// (QUARLEN_BROWSER=chromium or firefox): each translation of
// examples/game_box drawn in the box its script's texts show, at its width
// in cells, the cells of each line, the lines past its width and past its
// lines marked in words and by role; "Wrap" on an entry and "Wrap all"
// giving, saved, the file quarlen wrap makes of the same file, byte for
// byte; quarlen.toml's box over the learned one; the glossary's terms
// beside an entry; the named checks' warnings and the Show filter of a check.
//
//   node --test tests/web/box_test.js
//   QUARLEN_BROWSER=firefox node --test tests/web/box_test.js
// with the wasm build in build-wasm/ and the native one in build/.
'use strict';

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const test = require('node:test');
const { spawnSync } = require('child_process');
const fflate = require('fflate');
const { launch, siteDir, downloadsTo, recordErrors, choose, click } = require('./browser.js');
const { treeOf } = require('./scripts.js');

const root = path.resolve(__dirname, '..', '..');
const nativeBuild = process.env.QUARLEN_NATIVE_BUILD || path.join(root, 'build');
const wasmBuild = process.env.QUARLEN_WASM_BUILD || path.join(root, 'build-wasm');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quarlen-box-test-'));

let browser;
const files = {};  // the script, its translations in PO, and quarlen wrap's file of them

// The translations of examples/game_box_en as a PO file of the script
// ch01.s, made by the library, and what quarlen wrap makes of it.
async function makeFiles() {
  const createQuarlen = require(path.join(wasmBuild, 'quarlen.js'));
  const { quarlenApi } = require(path.join(root, 'web', 'worker.js'));
  const api = quarlenApi(await createQuarlen());
  files.script = path.join(work, 'ch01.s');
  fs.copyFileSync(path.join(root, 'examples', 'game_box', 'scenario', 'ch01.s'), files.script);
  const cat = api.open(fs.readFileSync(files.script), 'ch01.s');
  const read = api.read(fs.readFileSync(path.join(root, 'examples', 'game_box_en', 'scenario', 'ch01.txt')), 'txt');
  const texts = new Array(cat.count).fill(null), names = texts.slice();
  for (const e of read.edits) { texts[e.entry] = e.text; names[e.entry] = e.name; }
  files.po = path.join(work, 'ch01.po');
  fs.writeFileSync(files.po, api.compose('po', texts, names).bytes);
  const wrapDir = fs.mkdtempSync(path.join(work, 'wrap-'));
  fs.copyFileSync(files.script, path.join(wrapDir, 'ch01.s'));
  fs.copyFileSync(files.po, path.join(wrapDir, 'ch01.po'));
  const r = spawnSync(path.join(nativeBuild, 'quarlen'), ['wrap', '--jobs', '1', 'ch01.s', 'ch01.po'], { cwd: wrapDir });
  assert.strictEqual(r.status, 0, r.stderr.toString());
  files.wrapped = fs.readFileSync(path.join(wrapDir, 'ch01.po'));
  assert.ok(!files.wrapped.equals(fs.readFileSync(files.po)), 'quarlen wrap changes the file');
}

test.before(async () => { await makeFiles(); browser = await launch(); });
test.after(async () => {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// The page with ch01.s and its PO file open (and `more` files chosen with
// them), its downloads going to a folder of its own.
async function openBox(...more) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 900 });
  recordErrors(page);
  await page.goto(`file://${siteDir()}/index.html`);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
  const downloaded = await downloadsTo(page, fs.mkdtempSync(path.join(work, 'downloads-')));
  await choose(page, 'Open script', files.script, files.po, ...more);
  await page.waitForFunction(() => /translations read$/.test(document.querySelector('#status').textContent));
  await page.waitForSelector('.row .box-view:not([hidden]) .box-line');
  return { page, downloaded };
}

// What the rows in sight show of their boxes: label -> { width (the
// outline's), lines: [{ text, cells, past (the lines marked, by role) }],
// words, terms, warnings }.
const boxes = (page) => page.evaluate(() => {
  const shown = {};
  for (const row of document.querySelectorAll('#rows .row')) {
    const box = row.querySelector('.box-view');
    if (!box || box.hidden) continue;
    shown[row.querySelector('.label').textContent] = {
      name: box.getAttribute('aria-label'),
      width: box.querySelector('.box-outline').style.width,
      lines: Array.from(box.querySelectorAll('[role="listitem"]'), (l) => ({
        text: l.querySelector('.box-text').textContent,
        cells: l.querySelector('.box-cells').textContent,
        past: l.getAttribute('aria-invalid') === 'true',
      })),
      pages: box.querySelectorAll('[role="separator"]').length,
      words: box.querySelector('.box-words').textContent,
    };
  }
  return shown;
});

// The text field of entry `label`'s value.
const valueOf = (page, label) => page.$eval(`.text-field[aria-label="${label}"]`, (f) => f.value);

async function typeInto(page, label, text) {
  await page.$eval(`.text-field[aria-label="${label}"]`, (f, s) => {
    f.focus();
    f.value = s;
    f.dispatchEvent(new Event('input', { bubbles: true }));
  }, text);
}

test('each translation in its box: the outline at the learned width, each line\'s cells, lines past the width and past the lines marked', async () => {
  const { page } = await openBox();
  const shown = await boxes(page);
  const labels = Object.keys(shown);
  assert.ok(labels.length > 0, 'boxes in sight');
  const first = labels[0];
  const box = shown[first];
  assert.match(box.name, /message box, 36 cells wide, 3 lines/);
  assert.strictEqual(box.width, 'calc(36ch + 2px)');
  // One line of English wider than the box: marked, by role and in words.
  assert.strictEqual(box.lines.length, 1);
  assert.ok(box.lines[0].past, 'the line past the width is marked invalid');
  assert.match(box.lines[0].cells, /^\d+\/36: past the box by \d+$/);
  assert.match(box.words, /line 1 is \d+ cells wide where the message box holds 36/);
  // Lines that fit, with two-byte characters taking two cells; a fourth line is the next page.
  await typeInto(page, first, 'abc\r\n\u3042\u3044\r\nthird\r\nfourth');
  await page.waitForFunction((l) => [...document.querySelectorAll('#rows .row')].some((r) =>
    r.querySelector('.label').textContent === l && r.querySelectorAll('.box-line').length === 4), {}, first);
  const four = (await boxes(page))[first];
  assert.deepStrictEqual(four.lines, [
    { text: 'abc', cells: '3/36', past: false },
    { text: '\u3042\u3044', cells: '4/36', past: false },
    { text: 'third', cells: '5/36', past: false },
    { text: 'fourth', cells: '6/36', past: true },
  ]);
  assert.strictEqual(four.pages, 1, 'a mark where the box\'s lines end');
  assert.match(four.words, /4 lines where the message box holds 3/);
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('"Wrap" on an entry and "Wrap all" wrap as quarlen wrap does: the file saved is quarlen wrap\'s, byte for byte', async () => {
  const { page, downloaded } = await openBox();
  const first = Object.keys(await boxes(page))[0];
  await click(page, `Wrap ${first}`);
  await page.waitForFunction((l) => /\n/.test(document.querySelector(`.text-field[aria-label="${l}"]`).value), {}, first);
  const one = await valueOf(page, first);
  assert.ok(one.split('\n').length > 1, 'broken into lines');
  await page.waitForFunction((l) => [...document.querySelectorAll('#rows .row')].some((r) =>
    r.querySelector('.label').textContent === l && r.querySelectorAll('.box-line').length > 1 &&
    !r.querySelector('.box-line[aria-invalid="true"]')), {}, first);
  await click(page, 'Wrap all');
  await page.waitForFunction(() => /texts? wrapped/.test(document.querySelector('#status').textContent));
  assert.strictEqual(await valueOf(page, first), one, 'a wrapped text is left as it is');
  await page.select('#format', 'po');
  await click(page, 'Save translation');
  const saved = await downloaded('ch01.po');
  assert.ok(saved.equals(files.wrapped), 'the saved file is quarlen wrap\'s');
  // A second "Wrap all" changes nothing.
  await click(page, 'Wrap all');
  await page.waitForFunction(() => /^0 texts wrapped/.test(document.querySelector('#status').textContent));
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('quarlen.toml\'s box over the learned one; the glossary\'s terms beside an entry; the named checks\' warnings and their filter', async () => {
  const toml = path.join(work, 'quarlen.toml');
  fs.writeFileSync(toml, '[box.message]\nwidth = 80\n');
  // A term of the first message's text, whose translation the translation lacks.
  const createQuarlen = require(path.join(wasmBuild, 'quarlen.js'));
  const { quarlenApi } = require(path.join(root, 'web', 'worker.js'));
  const api = quarlenApi(await createQuarlen());
  const cat = api.open(fs.readFileSync(files.script), 'ch01.s');
  const ref = String.fromCharCode(...cat.texts.subarray(cat.textOffsets[0], cat.textOffsets[1]));
  const term = ref.slice(0, 2);
  const glossary = path.join(work, 'glossary.tsv');
  fs.writeFileSync(glossary, `term\ttranslation\tnote\n${term}\tZEBRA\ta made-up term\n`);
  const { page } = await openBox(toml, glossary);
  const first = await page.$eval('#rows .row .label', (l) => l.textContent);
  await page.waitForFunction((l) => [...document.querySelectorAll('#rows .row')].some((r) =>
    r.querySelector('.label').textContent === l && /80 cells/.test(r.querySelector('.box-view').getAttribute('aria-label') || '')), {}, first);
  const row = (await boxes(page))[first];
  assert.strictEqual(row.width, 'calc(80ch + 2px)');
  assert.strictEqual(row.lines[0].past, false, 'the line fits the box quarlen.toml sets');
  // The term beside the entry, with its translation.
  await page.waitForSelector('.row[data-entry="0"] .terms:not([hidden])');
  assert.deepStrictEqual(await page.$$eval('.row[data-entry="0"] .term', (l) => l.map((e) => e.textContent)),
                         [`${term} → ZEBRA`]);
  // The glossary check's warning on the entry, and the Show filter of that check.
  await page.waitForSelector('.row[data-entry="0"] .check-warning[data-check="glossary"]');
  const options = await page.$$eval('#filter option', (l) => l.map((o) => o.value));
  assert.ok(options.includes('check:glossary') && options.includes('check:numbers'), options.join(' '));
  await page.select('#filter', 'check:glossary');
  await page.waitForFunction(() => document.querySelectorAll('#rows .row').length > 0 &&
    [...document.querySelectorAll('#rows .row')].every((r) => r.querySelector('.check-warning[data-check="glossary"]')));
  await page.select('#filter', 'check:numbers');
  await page.waitForFunction(() => [...document.querySelectorAll('#rows .row')].every((r) =>
    r.querySelector('.check-warning[data-check="numbers"]')));
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

// The folder `dir` as a zip `name`.zip whose files are under `name`/, with `more` (path -> text) beside them.
function zipOf(dir, name, more = {}) {
  const entries = {};
  for (const [p, bytes] of Object.entries(treeOf(dir))) entries[`${name}/${p}`] = new Uint8Array(bytes);
  for (const [p, text] of Object.entries(more)) entries[`${name}/${p}`] = new TextEncoder().encode(text);
  const file = path.join(fs.mkdtempSync(path.join(work, 'zip-')), `${name}.zip`);
  fs.writeFileSync(file, fflate.zipSync(entries));
  return file;
}

test('in a game, each script is drawn in the game\'s box, under the quarlen.toml of its translations', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 900 });
  recordErrors(page);
  await page.goto(`file://${siteDir()}/index.html`);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
  await choose(page, 'Open script', zipOf(path.join(root, 'examples', 'game_box'), 'game'));
  await page.waitForFunction(() => document.body.dataset.game === 'game' && document.querySelector('#rows .row'), { timeout: 30000 });
  await choose(page, 'Open script', zipOf(path.join(root, 'examples', 'game_box_en'), 'game_box_en',
                                         { 'quarlen.toml': '[box.message]\nwidth = 40\n' }));
  await page.waitForFunction(() => /game_box_en/.test(document.querySelector('#game-log').textContent), { timeout: 30000 });
  await page.waitForFunction(() => [...document.querySelectorAll('#rows .box-view:not([hidden])')].some((b) =>
    /message box, 40 cells wide, 3 lines/.test(b.getAttribute('aria-label'))), { timeout: 30000 });
  const widths = Object.values(await boxes(page)).map((b) => b.width);
  assert.ok(widths.length > 0 && widths.every((w) => w === 'calc(40ch + 2px)'), widths.join(' '));
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});
