// Editing one script in the page, in Debian's chromium: every entry of a
// script of a million reachable by scrolling and by the keyboard, the keys
// that move between entries, copy the reference and save, the focus after
// opening, counts in the singular and plural, and the list of problems,
// closed, and shown a page at a time however long it is.
//
//   node --test tests/web/editor_test.js
// with the wasm build in build-wasm/.
'use strict';

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const test = require('node:test');
const { launch, siteDir, downloadsTo, recordErrors } = require('./browser.js');

const root = path.resolve(__dirname, '..', '..');
const example = (name) => path.join(root, 'examples', name);
const site = siteDir();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quarlen-editor-test-'));

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// A script of `count` one-letter word records, written to `work`.
function wordScript(name, count) {
  const bytes = Buffer.alloc(4 + 6 * count);
  bytes.write('HEAD');
  for (let i = 0; i < count; ++i) {
    bytes.set([0x00, 0x04, 0x00, 2, 0x41 + (i % 26), 0], 4 + 6 * i);
  }
  const file = path.join(work, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// The page in English, its script errors collected.
async function openPage() {
  const page = await browser.newPage();
  await page.setViewport({ width: 1200, height: 900 });
  recordErrors(page);
  await page.evaluateOnNewDocument(() => localStorage.setItem('quarlen-language', 'en'));
  await page.goto(`file://${site}/index.html`);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
  return page;
}

// Opens `files` through "Open script" and waits for the focus to reach a
// field, which the page gives it once the script (and translation) is open.
async function openFiles(page, ...files) {
  await page.evaluate(() => { delete document.body.dataset.work; document.activeElement.blur(); });
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#open-script-button')]);
  await chooser.accept(files);
  await page.waitForSelector('body[data-work]', { timeout: 60000 });
  if (files.length > 1) {
    await page.waitForFunction(() => / read$/.test(document.querySelector('#status').textContent),
                               { timeout: 60000 });
  }
  await page.waitForFunction(() => document.activeElement && document.activeElement.closest('.row'),
                             { timeout: 60000 });
}

// The focused field: its name, its entry, and whether all of it is in
// sight in the list.
function focused(page) {
  return page.evaluate(() => {
    const f = document.activeElement;
    const row = f.closest('.row');
    const box = f.getBoundingClientRect(), list = document.getElementById('list').getBoundingClientRect();
    return { name: f.getAttribute('aria-label'), entry: row ? Number(row.dataset.entry) : -1,
             inView: box.top >= list.top && box.bottom <= list.bottom };
  });
}

async function press(page, key, ...modifiers) {
  for (const m of modifiers) await page.keyboard.down(m);
  await page.keyboard.press(key);
  for (const m of modifiers.reverse()) await page.keyboard.up(m);
}

// How far the focused field's row stands below the row of the entry
// before it: 0 where the list is whole around it.
function gapAbove(page) {
  return page.evaluate(() => {
    const row = document.activeElement.closest('.row');
    const above = document.querySelector(`.row[data-entry="${Number(row.dataset.entry) - 1}"]`);
    return above ? row.getBoundingClientRect().top - above.getBoundingClientRect().bottom : null;
  });
}

const status = (page) => page.$eval('#status', (s) => s.textContent);

// Scrolls the list to its end and waits for the row of entry `last` to be
// in sight, whole.
async function scrolledToEnd(page, last) {
  await page.$eval('#list', (l) => { l.scrollTop = l.scrollHeight; });
  await page.waitForFunction((i) => {
    const row = document.querySelector(`.row[data-entry="${i}"]`);
    if (!row) return false;
    const box = row.getBoundingClientRect(), list = document.getElementById('list').getBoundingClientRect();
    return box.top >= list.top && box.bottom <= list.bottom + 0.5;
  }, { timeout: 10000 }, last);
}

for (const count of [400000, 1000000]) {
  test(`a script of ${count} entries: the last one is reached by scrolling and by keys`, async () => {
    const page = await openPage();
    await openFiles(page, wordScript(`words${count}.s`, count));
    assert.strictEqual(await status(page), `words${count}.s: ${count} entries`);
    assert.deepStrictEqual(await focused(page), { name: '0001', entry: 0, inView: true });
    const lastLabel = String(count).padStart(4, '0');
    // Scrolled to the bottom: the last row is in sight, whole.
    await scrolledToEnd(page, count - 1);
    assert.strictEqual(await page.$eval(`.row[data-entry="${count - 1}"] .label`, (l) => l.textContent), lastLabel);
    // Half way down, the rows are those of half way through the script.
    await page.$eval('#list', (l) => { l.scrollTop = (l.scrollHeight - l.clientHeight) / 2; });
    await page.waitForFunction((half) => {
      const entries = [...document.querySelectorAll('.row')].map((r) => Number(r.dataset.entry));
      return entries.some((e) => Math.abs(e - half) < 20);
    }, { timeout: 10000 }, Math.floor(count / 2));
    // By keys from the first field: Ctrl+End to the last, PageUp a page
    // back, Ctrl+Up and Ctrl+Down by one, Ctrl+Home to the first.
    await page.$eval('#list', (l) => { l.scrollTop = 0; });
    await page.waitForFunction(() => document.querySelector('.row[data-entry="0"]'));
    await page.focus('[aria-label="0001"]');
    await press(page, 'End', 'Control');
    assert.deepStrictEqual(await focused(page), { name: lastLabel, entry: count - 1, inView: true });
    const perPage = await page.$eval('#list', (l) => Math.floor(l.clientHeight / 96));
    await press(page, 'PageUp');
    assert.deepStrictEqual(await focused(page),
      { name: String(count - perPage).padStart(4, '0'), entry: count - 1 - perPage, inView: true });
    await press(page, 'ArrowUp', 'Control');
    assert.strictEqual((await focused(page)).entry, count - 2 - perPage);
    await press(page, 'ArrowDown', 'Control');
    await press(page, 'ArrowDown', 'Control');
    assert.deepStrictEqual(await focused(page),
      { name: String(count - perPage + 1), entry: count - perPage, inView: true });
    await press(page, 'Home', 'Control');
    assert.deepStrictEqual(await focused(page), { name: '0001', entry: 0, inView: true });
    // Tab goes down the fields past the view's end, each coming into
    // sight in its place: just under the entry before it.
    for (let k = 0; k < perPage + 2; ++k) await press(page, 'Tab');
    assert.deepStrictEqual(await focused(page),
      { name: String(perPage + 3).padStart(4, '0'), entry: perPage + 2, inView: true });
    assert.strictEqual(await gapAbove(page), 0);
    await press(page, 'Home', 'Control');
    // PageDown, again and again: a page of entries each time.
    const downs = Math.ceil(count / perPage);
    for (let k = 0; k < Math.min(downs, 30); ++k) await press(page, 'PageDown');
    assert.deepStrictEqual(await focused(page),
      { name: String(30 * perPage + 1).padStart(4, '0'), entry: 30 * perPage, inView: true });
    // Scrolled away from the focused field, a key typed brings it back in
    // its place.
    const at = (await focused(page)).entry;
    await page.$eval('#list', (l) => { l.scrollTop = l.scrollHeight / 3; });
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.row')].some((r) => Number(r.dataset.entry) > 100000));
    await page.keyboard.type('x');
    assert.deepStrictEqual(await focused(page), { name: String(at + 1).padStart(4, '0'), entry: at, inView: true });
    assert.strictEqual(await gapAbove(page), 0);
    assert.strictEqual(await page.evaluate(() => document.activeElement.value), 'x');
    assert.ok(await page.$$eval('.row', (l) => l.length) < 40);
    assert.deepStrictEqual(page.errors, []);
    await page.close();
  });
}

test('a row is as high as its content: a long text grows its field, the rows after it follow', async () => {
  const count = 300000;
  const page = await openPage();
  await openFiles(page, wordScript('grow.s', count));
  // A text of many lines typed into the second field, as the page takes it.
  await page.$eval('[aria-label="0002"]', (f) => {
    f.focus();
    f.value = 'a long translation that wraps '.repeat(40);
    f.dispatchEvent(new Event('input', { bubbles: true }));
  });
  const rows = () => page.evaluate(() => {
    const box = (i) => document.querySelector(`.row[data-entry="${i}"]`).getBoundingClientRect();
    const f = document.querySelector('[aria-label="0002"]');
    return { grown: box(1).height, gapAfter: box(2).top - box(1).bottom,
             hidden: f.scrollHeight - f.clientHeight, next: box(2).height };
  });
  // Once its count and its mark are shown (a message back from the
  // Worker), the rows after it stand right under it.
  await page.waitForFunction(() => {
    const [a, b] = [1, 2].map((i) => document.querySelector(`.row[data-entry="${i}"]`).getBoundingClientRect());
    return a.height > 200 && b.top === a.bottom && document.querySelector('.row[data-entry="1"] .marks').textContent;
  }, { timeout: 10000 });
  const r = await rows();
  assert.ok(r.grown > 200, `the row of the long text is ${r.grown} px high`);
  assert.strictEqual(r.gapAfter, 0);
  assert.ok(r.hidden <= 1, `${r.hidden} px of the text out of its field`);
  assert.strictEqual(r.next, 96);
  // The list stays whole to its end: the last row in sight at the bottom,
  // and Ctrl+End to the last field.
  await scrolledToEnd(page, count - 1);
  await page.focus('[aria-label="0002"]');
  await press(page, 'End', 'Control');
  assert.deepStrictEqual(await focused(page), { name: String(count), entry: count - 1, inView: true });
  // And back: the grown row in its place, the text as typed.
  await press(page, 'Home', 'Control');
  await press(page, 'ArrowDown', 'Control');
  assert.strictEqual((await focused(page)).entry, 1);
  assert.strictEqual(await gapAbove(page), 0);
  assert.strictEqual((await rows()).gapAfter, 0);
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('the keys of the demo: focus after opening, Alt+Insert, Ctrl+S', async () => {
  const page = await openPage();
  const downloaded = await downloadsTo(page, work);
  // The script alone: its first field; with its translation: the one
  // entry left untranslated.
  await openFiles(page, example('demo.s'));
  assert.deepStrictEqual(await focused(page), { name: '0001', entry: 0, inView: true });
  await openFiles(page, example('demo.s'), example('demo_en.txt'));
  await page.waitForFunction(() => /^8 of 9/.test(document.querySelector('#progress-text').textContent));
  assert.deepStrictEqual(await focused(page), { name: '0009', entry: 8, inView: true });
  // Alt+Insert copies the reference into the field, as typed.
  const reference = await page.$eval('.row[data-entry="8"] .ref-text', (e) => e.textContent);
  await press(page, 'Insert', 'Alt');
  assert.strictEqual(await page.$eval('[aria-label="0009"]', (f) => f.value), reference);
  await page.waitForFunction(() => /^9 of 9/.test(document.querySelector('#progress-text').textContent));
  // And the speaker's name into a name field, without its brackets.
  const speaker = await page.$eval('.row[data-entry="1"] .ref-speaker', (e) => e.textContent);
  await page.focus('[aria-label="0002 name"]');
  await press(page, 'Insert', 'Alt');
  assert.strictEqual(await page.$eval('[aria-label="0002 name"]', (f) => f.value), speaker.replace(/^\[|\]$/g, ''));
  // Ctrl+S saves the translation file, not the page.
  await press(page, 's', 'Control');
  const saved = await downloaded('demo.txt');
  assert.ok(saved.toString('utf16le').includes(`○0009○${reference}`));
  assert.strictEqual(await status(page), 'demo.txt saved');
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('counts of one and of two, in English and Chinese', async () => {
  const page = await openPage();
  const cases = [
    // entries, language, the status on opening, the count of the last field
    [1, 'en', 'words1.s: 1 entry', '1 byte'],
    [2, 'en', 'words2.s: 2 entries', '1 byte'],
    [1, 'zh-CN', 'words1.s：1 个条目', '1 字节'],
    [2, 'zh-CN', 'words2.s：2 个条目', '1 字节'],
  ];
  for (const [count, language, opened, budget] of cases) {
    await page.select('#language', language);
    await openFiles(page, wordScript(`words${count}.s`, count));
    assert.strictEqual(await status(page), opened);
    assert.strictEqual(await page.$eval(`.row[data-entry="${count - 1}"] .text-count`, (c) => c.textContent), budget);
  }
  await page.select('#language', 'en');
  // One problem and two, when the new script is refused.
  for (const [over, title] of [[1, '1 problem: the new script was not made'],
                               [2, '2 problems: the new script was not made']]) {
    await openFiles(page, wordScript('words3.s', 3));
    for (let k = 0; k < over; ++k) {
      await page.focus(`[aria-label="000${k + 1}"]`);
      await page.keyboard.type('far too long');
    }
    await page.click('#download-script');
    await page.waitForFunction((t) => document.querySelector('#problems-title').textContent === t, {}, title);
  }
  await page.close();
});

test('the list of problems closes, and 200,000 of them are shown a page at a time', async () => {
  const count = 200000;
  const script = wordScript('problems.s', count);
  // A translation that gives every entry a text longer than its room.
  const lines = ['\ufeff// a translation of every entry, each too long', ''];
  for (let i = 1; i <= count; ++i) {
    const label = String(i).padStart(4, '0');
    lines.push(`●${label}●${String.fromCharCode(0x41 + ((i - 1) % 26))}`, `○${label}○too long`, '');
  }
  const translation = path.join(work, 'problems.txt');
  fs.writeFileSync(translation, Buffer.from(lines.join('\r\n'), 'utf16le'));
  const page = await openPage();
  await openFiles(page, script, translation);
  await page.click('#download-script');
  await page.waitForSelector('#problems:not([hidden])', { timeout: 60000 });
  assert.strictEqual(await page.$eval('#problems-title', (e) => e.textContent),
                     '200000 problems: the new script was not made');
  assert.strictEqual(await page.$$eval('#problem-list li', (l) => l.length), 500);
  const more = await page.$('::-p-aria(Show more problems \\(500 of 200000 shown\\))');
  assert.ok(more, 'a button for more problems');
  await more.click();
  assert.strictEqual(await page.$$eval('#problem-list li', (l) => l.length), 1000);
  await page.select('#language', 'zh-CN');
  assert.strictEqual(await page.$eval('#more-problems', (b) => b.textContent), '显示更多问题（已显示 1000 / 200000）');
  await page.select('#language', 'en');
  // A problem's link still goes to its field.
  // Clicked where it is, whatever moves on a loaded machine meanwhile.
  await page.$eval('#problem-list li:nth-child(700) a', (a) => a.click());
  await page.waitForFunction(() => document.activeElement.getAttribute('aria-label') === '0700',
                             { timeout: 10000 });
  assert.deepStrictEqual(await focused(page), { name: '0700', entry: 699, inView: true });
  const close = await page.$('::-p-aria(Close problems)');
  assert.ok(close, 'a button named "Close problems"');
  await close.click();
  assert.strictEqual(await page.$eval('#problems', (e) => e.hidden), true);
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});
