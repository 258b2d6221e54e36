// Editing one script in the page, in Debian's chromium and firefox-esr:
// every entry of a script of a million reachable by scrolling and by the
// keyboard, the keys that move between entries, copy the reference and
// save, the focus after opening, counts in the singular and plural, the
// list of problems, closed, and every one of 200,000 of them reachable by
// scrolling and by the keys; undo and redo per entry, replacing in
// translations, translations kept for review, control characters as marks
// and wrong input.
//
//   node --test tests/web/editor_test.js
//   QUARLEN_BROWSER=firefox node --test tests/web/editor_test.js
// with the wasm build in build-wasm/ and the native one in build/.
'use strict';

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const test = require('node:test');
const { launch, siteDir, downloadsTo, recordErrors } = require('./browser.js');
const { rng, pick } = require('./scripts.js');
const { quarlenApi } = require('../../web/worker.js');

const root = path.resolve(__dirname, '..', '..');
const example = (name) => path.join(root, 'examples', name);
const site = siteDir();
const nativeBuild = process.env.QUARLEN_NATIVE_BUILD || path.join(root, 'build');
const createQuarlen = require(path.join(path.dirname(site), 'quarlen.js'));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quarlen-editor-test-'));

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// The height of the row of an entry of one line, in pixels (style.css).
const ONE_LINE = 39;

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
  // Only the page's own document: Firefox refuses storage on about:blank.
  await page.evaluateOnNewDocument(() => {
    if (location.protocol === 'file:') localStorage.setItem('quarlen-language', 'en');
  });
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
// before it, in whole pixels: 0 where the list is whole around it. (Firefox
// places rows millions of pixels down to a fraction of a pixel.)
function gapAbove(page) {
  return page.evaluate(() => {
    const row = document.activeElement.closest('.row');
    const above = document.querySelector(`.row[data-entry="${Number(row.dataset.entry) - 1}"]`);
    return above ? Math.round(row.getBoundingClientRect().top - above.getBoundingClientRect().bottom) : null;
  });
}

const status = (page) => page.$eval('#status', (s) => s.textContent);

// Scrolls the list `view` (the entries' unless told) to its end and waits
// for the row of entry `last` to be in sight, whole.
async function scrolledToEnd(page, last, view = '#list') {
  await page.$eval(view, (l) => { l.scrollTop = l.scrollHeight; });
  await page.waitForFunction((i, v) => {
    const row = document.querySelector(`${v} [data-entry="${i}"]`);
    if (!row) return false;
    const box = row.getBoundingClientRect(), list = document.querySelector(v).getBoundingClientRect();
    return box.top >= list.top && box.bottom <= list.bottom + 0.5;
  }, { timeout: 10000 }, last, view);
}

// Keeps the list's scroll positions, each with its time, for listState.
function logScrolling(page) {
  return page.evaluate(() => {
    const list = document.getElementById('list');
    window.scrolled = [];
    list.addEventListener('scroll', () => {
      window.scrolled.push(`${Math.round(performance.now())}:${list.scrollTop}`);
      if (window.scrolled.length > 40) window.scrolled.shift();
    });
  });
}

// Where the list stands, its rows and the focused field, and how it was
// scrolled last: what a failed assertion on the view says of it.
function listState(page) {
  return page.evaluate(() => {
    const list = document.getElementById('list');
    const box = list.getBoundingClientRect();
    const at = (e) => Math.round(e.getBoundingClientRect().top - box.top);
    const rowsAt = [...document.querySelectorAll('#rows .row')].map((r) => `${r.dataset.entry}@${at(r)}`);
    const f = document.activeElement;
    return `the list at ${list.scrollTop} of ${list.scrollHeight}, ${Math.round(box.height)} px high; ` +
      `focus in ${f.getAttribute('aria-label')} at ${at(f)}; rows ${rowsAt.join(' ')}; ` +
      `scrolled ${(window.scrolled || []).join(' ')}; now ${Math.round(performance.now())}`;
  });
}

for (const count of [400000, 1000000]) {
  test(`a script of ${count} entries: the last one is reached by scrolling and by keys`, async () => {
    const page = await openPage();
    await logScrolling(page);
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
    const perPage = await page.$eval('#list', (l, h) => Math.floor(l.clientHeight / h), ONE_LINE);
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
    // Firefox may settle the list's scrolling a frame after the key.
    await page.waitForFunction(() => {
      const box = document.activeElement.getBoundingClientRect(), list = document.getElementById('list').getBoundingClientRect();
      return box.top >= list.top && box.bottom <= list.bottom;
    }, { timeout: 5000 }).catch(() => {});
    assert.deepStrictEqual(await focused(page),
      { name: String(30 * perPage + 1).padStart(4, '0'), entry: 30 * perPage, inView: true },
      await listState(page));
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
  assert.strictEqual(r.next, ONE_LINE);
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

test('200,000 problems show at once, each reachable by scrolling and by the keys, and the list closes', async (t) => {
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
  const clicked = Date.now();
  await page.click('#download-script');
  await page.waitForSelector('#problems:not([hidden]) li', { timeout: 60000 });
  // How long it took, for the record: its target is the benchmark's.
  t.diagnostic(`200,000 problems shown in ${Date.now() - clicked} ms`);
  assert.strictEqual(await page.$eval('#problems-title', (e) => e.textContent),
                     '200000 problems: the new script was not made');
  // The problem focused, or on the list itself 0: its place among them
  // all, of how many, its text; and how many items the page holds.
  const where = () => page.evaluate(() => {
    const li = document.activeElement.closest('#problem-list li');
    return { at: li ? Number(li.getAttribute('aria-posinset')) : 0,
             of: li ? Number(li.getAttribute('aria-setsize')) : 0,
             text: li ? li.textContent : '',
             link: document.activeElement.tagName === 'A',
             items: document.querySelectorAll('#problem-list li').length };
  });
  const few = async (what) => {
    const items = await page.$$eval('#problem-list li', (l) => l.length);
    assert.ok(items > 0 && items < 100, `${what}: ${items} items in the page`);
  };
  await few('shown');
  assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'problem-list');
  // The keys, from the list itself and from problem to problem.
  const keys = [
    // key, the place it goes to (a page further than 2 and short of 100)
    ['End', 200000], ['Home', 1], ['ArrowDown', 2], ['ArrowUp', 1], ['ArrowUp', 1],
    ['PageDown', (at) => at > 2 && at < 100], ['PageUp', 1], ['End', 200000], ['ArrowDown', 200000],
    ['ArrowUp', 199999],
  ];
  for (const [key, want] of keys) {
    await page.keyboard.press(key);
    const got = await where();
    if (typeof want === 'function') assert.ok(want(got.at), `${key}: ${got.at}`);
    else assert.strictEqual(got.at, want, key);
    assert.strictEqual(got.of, count, key);
    assert.ok(got.link, `${key}: a link`);
    await few(key);
  }
  assert.match((await where()).text, /^line \d+, 199999: /);
  // The last problem's link goes to its field, by the keyboard.
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement.getAttribute('aria-label') === '200000',
                             { timeout: 10000 });
  assert.deepStrictEqual(await focused(page), { name: '200000', entry: 199999, inView: true });
  // Scrolling: to the last problem and back to the first.
  await scrolledToEnd(page, count - 1, '#problem-view');
  await few('scrolled to the end');
  assert.match(await page.$eval(`#problem-list [data-entry="${count - 1}"]`, (li) => li.textContent), /^line \d+, 200000: /);
  await page.$eval('#problem-view', (v) => { v.scrollTop = 0; });
  await page.waitForSelector('#problem-list li[aria-posinset="1"]');
  assert.match(await page.$eval('#problem-list li[aria-posinset="1"]', (li) => li.textContent), /^line \d+, 0001: /);
  // A problem scrolled to among them: its link still goes to its field.
  await page.$eval('#problem-view', (v) => { v.scrollTop = 699 * 20; });
  const item = await page.waitForSelector('#problem-list li[aria-posinset="700"] a');
  await item.evaluate((a) => a.click());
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

test('undo and redo are kept per entry and survive its row scrolled away', async () => {
  const page = await openPage();
  await openFiles(page, wordScript('undo.s', 3000));
  const value = () => page.$eval('[aria-label="0003"]', (f) => f.value);
  // Two steps of typing in entry 3, a moment apart, and one in entry 4.
  await page.focus('[aria-label="0003"]');
  await page.keyboard.type('first');
  await new Promise((r) => setTimeout(r, 1200));
  await page.keyboard.type(' second');
  await page.focus('[aria-label="0004"]');
  await page.keyboard.type('other');
  // Far away and back: the rows of entries 3 and 4 were given to others.
  await page.focus('[aria-label="0001"]');
  await page.$eval('#list', (l) => { l.scrollTop = l.scrollHeight; });
  await page.waitForFunction(() => !document.querySelector('.row[data-entry="2"]') &&
                             document.querySelector('.row[data-entry="2999"]'));
  await page.$eval('#list', (l) => { l.scrollTop = 0; });
  await page.waitForSelector('.row[data-entry="2"]');
  await page.focus('[aria-label="0003"]');
  const cases = [
    // keys, modifiers, the field's value after them
    ['z', ['Control'], 'first'],
    ['z', ['Control'], ''],
    ['z', ['Control'], ''],  // nothing left to undo
    ['z', ['Control', 'Shift'], 'first'],
    ['y', ['Control'], 'first second'],
    ['y', ['Control'], 'first second'],  // nothing left to redo
    ['z', ['Control'], 'first'],
  ];
  for (const [key, modifiers, want] of cases) {
    await press(page, key, ...modifiers);
    assert.strictEqual(await value(), want, `${modifiers.join('+')}+${key}`);
  }
  // Entry 4 kept its own history; the count follows the model.
  assert.strictEqual(await page.$eval('[aria-label="0004"]', (f) => f.value), 'other');
  await page.waitForFunction(() => document.querySelector('.row[data-entry="2"] .text-count').textContent === '5 / 2 bytes');
  // Typing after an undo drops what was undone.
  await page.keyboard.type('!');
  await press(page, 'y', 'Control');
  assert.strictEqual(await value(), 'first!');
  await press(page, 'z', 'Control');
  assert.strictEqual(await value(), 'first');
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('fill identical lines: the field\'s translation goes into every entry with its text that lacks one, where it fits, each a step of its history', async () => {
  const page = await openPage();
  // Entries 1, 27 and 53 are "A" (a room of two bytes); 27 is translated.
  await openFiles(page, wordScript('identical.s', 60));
  // The rows are virtual: an entry is focused (and so shown) before its
  // field is read.
  const focus = (label) => page.evaluate((i) => window.quarlenEditor.goTo(i, false), Number(label) - 1);
  const value = async (label) => { await focus(label); return page.$eval(`[aria-label="${label}"]`, (f) => f.value); };
  const named = (name) => page.waitForFunction((n) => document.querySelector('#fill-identical').textContent === n, {}, name);
  await named('Fill identical lines');
  const button = await page.$('::-p-aria([name="Fill identical lines"][role="button"])');
  assert.ok(button, 'the button by its name and role');
  await focus('0027');
  await page.keyboard.type('y');
  // An empty field fills nothing; a field with a translation names how
  // many of its lines lack one.
  await focus('0001');
  await named('Fill identical lines');
  assert.ok(await page.$eval('#fill-identical', (b) => b.disabled));
  await page.keyboard.type('xyz');
  await named('Fill 1 identical line');
  // Too long for the room: nothing filled, and said so.
  await button.click();
  await page.waitForFunction(() => /^0 lines filled; 1 left: no room/.test(document.querySelector('#status').textContent));
  assert.strictEqual(await value('0053'), '');
  await focus('0001');
  await press(page, 'Backspace');
  await press(page, 'Backspace');
  // By the key, from the field.
  await press(page, 'f', 'Control', 'Shift');
  await page.waitForFunction(() => document.querySelector('#status').textContent === '1 line filled');
  await named('Fill 0 identical lines');
  assert.ok(await page.$eval('#fill-identical', (b) => b.disabled));
  assert.deepStrictEqual([await value('0001'), await value('0027'), await value('0002'), await value('0053')], ['x', 'y', '', 'x']);
  await page.waitForFunction(() => document.querySelector('.row[data-entry="52"] .text-count').textContent === '1 / 2 bytes');
  // Undone in the entry filled, as a step of its own.
  await press(page, 'z', 'Control');
  assert.strictEqual(await value('0053'), '');
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('replace in translations: by speaker, each replacement within its budget or listed', async () => {
  const page = await openPage();
  await openFiles(page, example('demo.s'), example('demo_en.txt'));
  // The demo's work an earlier test left in the browser is not restored.
  if (await page.$eval('#restore', (r) => !r.hidden)) {
    await page.click('#restore-no');
    await page.waitForSelector('#restore', { hidden: true });
  }
  const value = (label) => page.$eval(`[aria-label="${label}"]`, (f) => f.value);
  const before = {};
  for (const label of ['0002', '0003', '0006', '0009']) before[label] = await value(label);
  // Found by their names and roles, as a screen reader finds them.
  const find = await page.$('::-p-aria([name="Find"][role="textbox"])');
  const by = await page.$('::-p-aria([name="Replace with"][role="textbox"])');
  const replace = await page.$('::-p-aria([name="Replace all"][role="button"])');
  const speaker = await page.$('::-p-aria([name="Speaker"][role="combobox"])');
  assert.ok(find && by && replace && speaker, 'the replace controls by name and role');
  // Replaces `what` by `how` and waits for the status to say `done`.
  const replaceAll = async (what, how, done) => {
    for (const [field, text] of [[find, what], [by, how]]) {
      await field.click({ count: 3 });
      await page.keyboard.press('Backspace');
      await field.type(text);
    }
    await replace.click();
    await page.waitForFunction((d) => new RegExp(d).test(document.querySelector('#status').textContent), {}, done);
  };
  // Only 美咲's lines.
  await speaker.focus();
  await page.select('#speaker-filter', '[美咲]');
  await page.waitForFunction(() => document.querySelectorAll('.row').length === 2);
  await replaceAll('o', '0', '^2 replacements made$');
  assert.strictEqual(await value('0002'), before['0002'].replaceAll('o', '0'));
  assert.strictEqual(await value('0006'), before['0006'].replaceAll('o', '0'));
  // Each replacement is one step of its entry's history.
  await page.focus('[aria-label="0002"]');
  await press(page, 'z', 'Control');
  assert.strictEqual(await value('0002'), before['0002']);
  // Every speaker: a replacement too long for its room is not made, and
  // listed with the library's words.
  await page.select('#speaker-filter', '');
  await page.waitForFunction(() => document.querySelectorAll('.row').length === 9);
  await replaceAll('morning', 'morning, morning, morning, a very good morning to you', '^0 replacements made, 2 not made');
  assert.strictEqual(await page.$eval('#problems-title', (e) => e.textContent), '2 replacements not made: over the budget');
  const listed = await page.$$eval('#problem-list li', (l) => l.map((e) => e.textContent));
  assert.strictEqual(listed.length, 2);
  assert.match(listed[0], /^0002: not replaced: the text with the replacement needs \d+ bytes where \d+ fit \(\d+ too many\)$/);
  assert.match(listed[1], /^0003: /);
  assert.strictEqual(await value('0002'), before['0002']);
  assert.strictEqual(await value('0003'), before['0003']);
  // One that fits next to one that does not: only the one is made.
  await replaceAll('morning', 'morning!!!!', '^1 replacement made, 1 not made');
  assert.strictEqual(await value('0002'), before['0002'].replace('morning', 'morning!!!!'));
  assert.strictEqual(await value('0003'), before['0003']);
  assert.match(await page.$eval('#problem-list li', (e) => e.textContent),
               /^0003: not replaced: the text with the replacement needs 35 bytes where 33 fit \(2 too many\)$/);
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

// examples/game's translation of scenario/ch01.s (examples/game_en) in
// `format`, carried over to examples/game_v2's by the native `quarlen
// extract`: one entry kept for review, one kept as a note. The script
// stands at the top of a game folder of its own, so that PO and XLIFF
// name it as the page does, by its file name. The translation is first
// written by the library in the format, as the page saves it: in the text
// format game_en's file itself, its translator's comment kept; in the
// others made from the fields.
async function mergedTranslation(format) {
  const game = path.join(work, 'game_v2');
  fs.mkdirSync(game, { recursive: true });
  fs.copyFileSync(path.join(root, 'examples', 'game_v2', 'scenario', 'ch01.s'), path.join(game, 'ch01.s'));
  const folder = path.join(work, `merged_${format}`);
  fs.mkdirSync(folder, { recursive: true });
  const txt = path.join(root, 'examples', 'game_en', 'scenario', 'ch01.txt');
  const file = path.join(folder, `ch01.${format}`);
  const api = quarlenApi(await createQuarlen());
  const cat = api.open(fs.readFileSync(path.join(root, 'examples', 'game', 'scenario', 'ch01.s')), 'ch01.s');
  const texts = new Array(cat.count).fill(null), names = new Array(cat.count).fill(null);
  for (const e of api.read(fs.readFileSync(txt), 'txt').edits) { texts[e.entry] = e.text; names[e.entry] = e.name; }
  fs.writeFileSync(file, api.compose(format, texts, names).bytes);
  const r = spawnSync(path.join(nativeBuild, 'quarlen'), ['extract', game, folder]);
  assert.strictEqual(r.status, 0, String(r.stderr));
  assert.match(String(r.stdout) + String(r.stderr), /1 kept for review/);
  return file;
}

// The new script quarlen-insert makes of `script` and `translation`.
function insertNative(script, translation) {
  const out = path.join(work, 'native_new.s');
  const r = spawnSync(path.join(nativeBuild, 'quarlen-insert'), [script, translation, out]);
  assert.strictEqual(r.status, 0, String(r.stderr));
  return fs.readFileSync(out);
}

test('a translation kept for review: shown with its mark, saved with it, left out of the new script until accepted', async () => {
  const page = await openPage();
  const downloaded = await downloadsTo(page, work);
  const script = path.join(work, 'game_v2', 'ch01.s');
  const insert = (translation) => insertNative(script, translation);
  for (const format of ['txt', 'po', 'json', 'xlf']) {
    const merged = await mergedTranslation(format);
    const file = fs.readFileSync(merged);
    await openFiles(page, script, merged);
    await page.select('#format', format);
    // The entry's mark and the reference its translation was made for.
    assert.strictEqual(await page.$eval('[aria-label="0004"]', (f) => f.value), 'Oh, morning. Got your umbrella?');
    const mark = await page.$eval('.row[data-entry="3"] .review-text', (e) => e.textContent);
    // JSON keeps no label of the earlier line.
    assert.strictEqual(mark, `Kept for review: the script changed this line; the translation was made for${format === 'json' ? '' : ' 0003'}: ` +
                       `${format === 'txt' ? '[拓海]' : ''}ああ、おはよう。傘、持ってきた？`, format);
    assert.strictEqual(await page.$$eval('.review:not([hidden])', (l) => l.length), 1, format);
    // A translation kept for review fills no identical line.
    if (format === 'txt') {
      await page.focus('[aria-label="0004"]');
      await page.waitForFunction(() => document.querySelector('#fill-identical').textContent === 'Fill identical lines');
      assert.ok(await page.$eval('#fill-identical', (b) => b.disabled));
    }
    // Saved unchanged: the merge's own bytes (XLIFF's notes, which the
    // library's reader prints again on one line, aside).
    await (await page.$('::-p-aria(Save translation)')).click();
    const saved = await downloaded(`ch01.${format}`);
    if (format === 'xlf') {
      const oneLine = (x) => x.toString('utf8').replace(/>\s+</g, '><');
      assert.strictEqual(oneLine(saved), oneLine(file), format);
    } else {
      assert.ok(saved.equals(file), `${format}: saved unchanged, the same bytes`);
    }
    // The new script leaves the marked entry as the script has it, as
    // quarlen-insert does with the merged file.
    await (await page.$('::-p-aria(Download new script)')).click();
    assert.ok((await downloaded('ch01_new.s')).equals(insert(merged)), `${format}: the new script`);
    // Accepted: a plain translation, which goes in.
    const accept = await page.$('::-p-aria([name="Accept 0004"][role="button"])');
    assert.ok(accept, `${format}: a button named "Accept 0004"`);
    await accept.click();
    await page.waitForFunction(() => document.querySelector('.row[data-entry="3"] .review').hidden);
    await (await page.$('::-p-aria(Save translation)')).click();
    const plain = await downloaded(`ch01.${format}`);
    assert.doesNotMatch(format === 'txt' ? plain.toString('utf16le') : plain.toString('utf8'),
                       /fuzzy|needs-review|quarlen: this line changed|quarlen-previous/, format);
    const plainPath = path.join(work, `plain.${format}`);
    fs.writeFileSync(plainPath, plain);
    await (await page.$('::-p-aria(Download new script)')).click();
    const withIt = await downloaded('ch01_new.s');
    assert.ok(withIt.equals(insert(plainPath)), `${format}: the new script with the accepted entry`);
    assert.ok(!withIt.equals(insert(merged)), `${format}: the accepted entry goes in`);
  }
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('a file saved after typing keeps what else it held: a comment, a PO header, every byte but the entry typed into', async () => {
  const script = path.join(root, 'examples', 'game', 'scenario', 'ch01.s');
  const txt = path.join(root, 'examples', 'game_en', 'scenario', 'ch01.txt');
  // A PO file of the same translations whose header the team filled in,
  // with a translator's comment on an entry.
  const api = quarlenApi(await createQuarlen());
  const cat = api.open(fs.readFileSync(script), 'ch01.s');
  const texts = new Array(cat.count).fill(null), names = new Array(cat.count).fill(null);
  for (const e of api.read(fs.readFileSync(txt), 'txt').edits) { texts[e.entry] = e.text; names[e.entry] = e.name; }
  const composed = Buffer.from(api.compose('po', texts, names).bytes).toString('utf8');
  // Apart from the downloads, which take the same name.
  fs.mkdirSync(path.join(work, 'team'), { recursive: true });
  const po = path.join(work, 'team', 'ch01.po');
  fs.writeFileSync(po, composed.replace('"Language-Team: \\n"', '"Language-Team: The Team <team@example.org>\\n"')
    .replace('\n\n#. budget: 37 bytes', '\n\n# keep the katakana\n#. budget: 37 bytes'));
  const typed = 'Typed in the page.';
  const cases = [
    { format: 'txt', file: txt, kept: ['// English, first pass. Names: 美咲 is Saki.'],
      decode: (b) => b.toString('utf16le'),
      edited: (s) => s.replace('○0009○ﾃｽﾄ: ASCII and halfwidth katakana ok!', `○0009○${typed}`) },
    { format: 'po', file: po, kept: ['Language-Team: The Team <team@example.org>', '# keep the katakana'],
      decode: (b) => b.toString('utf8'),
      edited: (s) => s.replace(/(msgctxt "0009"\nmsgid "[^"]*"\nmsgstr )"[^"]*"/, `$1"${typed}"`) },
  ];
  for (const c of cases) {
    const before = c.decode(fs.readFileSync(c.file));
    for (const k of c.kept) assert.ok(before.includes(k), `${c.format}: the file holds ${k}`);
    // A page of its own, the work an earlier case kept on the script
    // discarded, then the translation file opened.
    const page = await openPage();
    const downloaded = await downloadsTo(page, work);
    await openFiles(page, script);
    if (await page.$eval('#restore', (r) => !r.hidden)) await page.click('#restore-no');
    await page.waitForSelector('#restore', { hidden: true });
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#open-translation-button')]);
    await chooser.accept([c.file]);
    await page.waitForFunction(() => document.querySelector('[aria-label="0001"]')?.value === 'The rain woke me.',
                               { timeout: 60000 });
    await page.select('#format', c.format);
    // 0009 is untranslated: its field is empty.
    await page.focus('[aria-label="0009"]');
    await page.keyboard.type(typed);
    await page.waitForFunction((v) => document.querySelector('[aria-label="0009"]').value === v, {}, typed);
    await (await page.$('::-p-aria(Save translation)')).click();
    const saved = c.decode(await downloaded(`ch01.${c.format}`));
    assert.strictEqual(await status(page), `ch01.${c.format} saved`, c.format);
    assert.notStrictEqual(c.edited(before), before, `${c.format}: the entry typed into is found`);
    assert.strictEqual(saved, c.edited(before), `${c.format}: the file as it was, but for the entry typed into`);
    assert.deepStrictEqual(page.errors, []);
    await page.close();
  }
});

test('control characters and line breaks show as marks, the texts themselves unchanged', async () => {
  const reference = 'a\nb\tc\x01d\x7f';
  const b = Buffer.from(reference, 'latin1');
  const file = path.join(work, 'controls.s');
  fs.writeFileSync(file, Buffer.concat([Buffer.from('HEAD'), Buffer.from([0, 4, 0, b.length + 1]), b, Buffer.from([0]),
                                        Buffer.from([0, 4, 0, 2, 0x41, 0])]));
  const page = await openPage();
  await openFiles(page, file);
  const shown = (selector) => page.$eval(selector, (e) => ({
    text: e.textContent, marks: [...e.querySelectorAll('.ctl')].map((m) => [m.textContent, m.title]),
    hidden: e.hidden }));
  const ref = await shown('.row[data-entry="0"] .ref-text');
  assert.strictEqual(ref.text, 'a↵\nb␉c␁d␡');
  assert.deepStrictEqual(ref.marks, [['↵', 'U+000A'], ['␉', 'U+0009'], ['␁', 'U+0001'], ['␡', 'U+007F']]);
  // The reference copied into the field is the script's own text.
  await page.focus('[aria-label="0001"]');
  await press(page, 'Insert', 'Alt');
  assert.strictEqual(await page.$eval('[aria-label="0001"]', (f) => f.value), reference);
  await page.waitForFunction(() => document.querySelectorAll('.row[data-entry="0"] .shown-text .ctl').length === 4,
                             { timeout: 10000 }).catch(() => {});
  assert.deepStrictEqual((await shown('.row[data-entry="0"] .shown-text')).marks.map((m) => m[0]), ['↵', '␉', '␁', '␡']);
  // A translation with a line break: marked under its field; one without
  // shows nothing more.
  await page.focus('[aria-label="0002"]');
  await page.keyboard.type('x');
  await page.keyboard.sendCharacter('\n');
  await page.keyboard.type('y');
  assert.strictEqual(await page.$eval('[aria-label="0002"]', (f) => f.value), 'x\ny');
  // The marks follow the field's count, which comes back from the Worker.
  const marked = (want) => page.waitForFunction((w) => {
    const e = document.querySelector('.row[data-entry="1"] .shown-text');
    return e && (w === null ? e.hidden : !e.hidden && e.textContent === w);
  }, { timeout: 10000 }, want).catch(() => {});
  await marked('x↵y');
  const translation = await shown('.row[data-entry="1"] .shown-text');
  assert.deepStrictEqual([translation.text, translation.hidden], ['x↵y', false]);
  await press(page, 'a', 'Control');
  await page.keyboard.type('plain');
  await marked(null);
  assert.strictEqual((await shown('.row[data-entry="1"] .shown-text')).hidden, true);
  // Markup among control characters stays text.
  assert.strictEqual(await page.evaluate(() => document.querySelectorAll('.ref-text img, .shown-text img').length), 0);
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('wrong input: a file with no record is opened with a warning; a refused download is announced and focused', async () => {
  const page = await openPage();
  // A PNG's opening and random bytes: no record of any kind in either.
  const next = rng(7);
  const random = Buffer.alloc(4096);
  for (let k = 0; k < random.length; ++k) random[k] = pick(next, 256);
  const png = Buffer.concat([Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'), random.subarray(0, 200)]);
  for (const [name, bytes] of [['picture.png', png], ['noise.bin', random]]) {
    const file = path.join(work, name);
    fs.writeFileSync(file, bytes);
    await page.evaluate(() => { delete document.body.dataset.work; });
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#open-script-button')]);
    await chooser.accept([file]);
    await page.waitForSelector('body[data-work]', { timeout: 60000 });
    assert.strictEqual(await status(page), `${name}: 0 entries: no record of any kind found in it; it may not be a script`);
  }
  // A download refused: its problems announced by the live status, and the
  // focus on the list of them, as the accessibility tree tells.
  await openFiles(page, wordScript('refused.s', 3));
  for (const label of ['0001', '0002']) {
    await page.focus(`[aria-label="${label}"]`);
    await page.keyboard.type('far too long');
  }
  await (await page.$('::-p-aria([name="Download new script"][role="button"])')).click();
  const title = '2 problems: the new script was not made';
  const list = await page.waitForSelector(`::-p-aria([name="${title}"][role="list"])`, { timeout: 10000 });
  await page.waitForFunction((l) => document.activeElement === l, {}, list);
  const live = await page.$('::-p-aria([role="status"])');
  assert.deepStrictEqual(await live.evaluate((e) => [e.getAttribute('aria-live'), e.textContent]), ['polite', title]);
  assert.strictEqual(await list.evaluate((l) => l.querySelectorAll('li').length), 2);
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('a mark of review is kept with the work in the browser and comes back with it', async () => {
  const script = path.join(work, 'game_v2', 'ch01.s');
  for (const format of ['txt', 'po']) {
    const merged = await mergedTranslation(format);
    // Work an earlier test kept on the script is discarded first.
    const first = await openPage();
    await openFiles(first, script);
    if (await first.$eval('#restore', (r) => !r.hidden)) await first.click('#restore-no');
    await first.waitForSelector('#restore', { hidden: true });
    const before = await first.evaluate(() => performance.now());
    const [chooser] = await Promise.all([first.waitForFileChooser(), first.click('#open-translation-button')]);
    await chooser.accept([merged]);
    await first.waitForSelector('.row[data-entry="3"] .review:not([hidden])');
    // A file only read is not kept work: every field is typed again as the
    // file gives it, the marks of review staying.
    for (const f of await first.$$('.text-field, .name-field')) {
      const value = await f.evaluate((e) => e.value);
      if (value === '') continue;
      await f.evaluate((e) => { e.focus(); e.select(); });
      await first.keyboard.press('Backspace');
      await f.type(value);
    }
    await first.waitForFunction((t) => window.quarlenTimes.kept > t, { timeout: 10000 }, before);
    await first.close();
    const page = await openPage();
    const downloaded = await downloadsTo(page, work);
    await openFiles(page, script);
    await (await page.waitForSelector('::-p-aria(Restore)')).click();
    await page.waitForSelector('.row[data-entry="3"] .review:not([hidden])');
    assert.ok(await page.$('::-p-aria([name="Accept 0004"][role="button"])'), format);
    // Saved, the entry is written as the merge wrote it (the file's notes
    // are not in the kept work), and left out of the new script.
    await page.select('#format', format);
    await (await page.$('::-p-aria(Save translation)')).click();
    const saved = await downloaded(`ch01.${format}`);
    const text = (bytes) => bytes.toString(format === 'txt' ? 'utf16le' : 'utf8');
    const block = format === 'txt' ? /\/\/ quarlen: this line changed[^]*?○0004○[^\r\n]*/ : /#, fuzzy[^]*?msgstr "[^"]*"/;
    assert.strictEqual(text(saved).match(block)[0], text(fs.readFileSync(merged)).match(block)[0], format);
    const savedPath = path.join(work, `restored.${format}`);
    fs.writeFileSync(savedPath, saved);
    assert.ok(insertNative(script, savedPath).equals(insertNative(script, merged)), `${format}: the new script`);
    await page.close();
  }
});
