// A game by keyboard and by shortcut, in a real browser (QUARLEN_BROWSER=
// chromium or firefox): Ctrl+S (and Cmd+S) in a script of a game saves
// the game's translations, as Save translations does; the problems of a
// new game refused lead to their entries in their scripts and take the
// focus; Alt+L goes to the list of scripts, the arrows and Home/End move
// in it and Enter opens the script with the focus in its first field; a
// row of one line is one line high, and grows by a line for each line of
// its text; the page's help names every key.
//
//   node --test tests/web/keys_test.js
//   QUARLEN_BROWSER=firefox node --test tests/web/keys_test.js
// with the wasm build in build-wasm/ and the native one in build/.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const test = require('node:test');
const { downloadsTo } = require('./browser.js');
const { gamePages } = require('./game_pages.js');
const { record } = require('./scripts.js');

const root = path.resolve(__dirname, '..', '..');
const example = (name) => path.join(root, 'examples', name);

const { work, openPage, choose, click, clickLeavingKeptOut, leaveKeptOut, unzipped, sameFiles, zipOf } = gamePages('quarlen-keys-test-');

// Presses `key` with the modifiers `held` down.
async function press(page, key, ...held) {
  for (const k of held) await page.keyboard.down(k);
  await page.keyboard.press(key);
  for (const k of held.reverse()) await page.keyboard.up(k);
}

// The page with examples/game open from a zip, and examples/game_draft
// (a zip too, which Firefox's WebDriver needs) as its translations; its
// downloads go to a folder of their own: `downloaded(name)`, and
// `downloads()` lists what is there.
async function draftGame() {
  const page = await openPage();
  const dir = fs.mkdtempSync(path.join(work, 'downloads-'));
  const downloaded = await downloadsTo(page, dir);
  await choose(page, 'Open script', zipOf(example('game'), 'game'));
  await page.waitForFunction(() => document.body.dataset.game === 'game' &&
    document.querySelectorAll('#game-scripts li').length === 3, { timeout: 30000 });
  await page.waitForSelector('body[data-work]');
  await choose(page, 'Open script', zipOf(example('game_draft'), 'game_draft'));
  await page.waitForFunction(() => /game_draft/.test(document.querySelector('#game-log').textContent));
  return { page, downloaded, downloads: () => fs.readdirSync(dir) };
}

// Waits until `path` is the script open, its rows shown.
function scriptOpen(page, path) {
  return page.waitForFunction((p) => document.querySelector('#game-scripts [aria-current="true"]')?.textContent === p &&
    document.querySelector('#rows .row') && document.body.dataset.work, { timeout: 30000 }, path);
}

// The focused element: its label (a field's), its text (a button's),
// and whether it is one of the entries' fields.
const focused = (page) => page.evaluate(() => {
  const f = document.activeElement;
  return { label: f.getAttribute('aria-label'), text: f.textContent, inRows: !!f.closest('#rows') };
});

// Types `text` into the field named `label`, in place of what it holds.
async function typeInto(page, label, text) {
  const f = await page.$(`::-p-aria([name="${label}"][role="textbox"])`);
  assert.ok(f, `a field named ${label}`);
  await f.click({ count: 3 });
  await page.keyboard.press('Backspace');
  await f.type(text);
}

test('Ctrl+S and Cmd+S in a script of a game save the game\'s translations, as Save translations does', async () => {
  const { page, downloaded, downloads } = await draftGame();
  await click(page, 'scenario/ch01.s');
  await scriptOpen(page, 'scenario/ch01.s');
  for (const [held, text] of [['Control', 'Saved by Ctrl+S.'], ['Meta', 'Saved by Cmd+S.']]) {
    await typeInto(page, '0009', text);
    await press(page, 's', held);
    const byKey = unzipped(await downloaded('game_draft.zip'), 'game_draft');
    // The focus stays in the field typed into.
    assert.strictEqual((await focused(page)).label, '0009');
    assert.ok(byKey['scenario/ch01.txt'].toString('utf16le').includes(`○0009○${text}`), `${held}+S: the text typed is saved`);
    // The same files as the button saves, and nothing else downloaded:
    // not the open script's file alone under a name of its own.
    await click(page, 'Save translations');
    sameFiles(byKey, unzipped(await downloaded('game_draft.zip'), 'game_draft'), `${held}+S`);
    assert.deepStrictEqual(downloads(), []);
    assert.match(await page.$eval('#status', (s) => s.textContent), /^game_draft\.zip saved: 1 file$/);
  }
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('a new game refused: its problems lead to their entries in their scripts, and the list takes the focus', async () => {
  const { page } = await draftGame();
  // Besides the draft's text too long in scenario/ch01.s (0006), a name
  // and a text too long typed into scenario/ch02.s.
  await click(page, 'scenario/ch02.s');
  await scriptOpen(page, 'scenario/ch02.s');
  await typeInto(page, '0001 name', 'A name far too long for its room');
  await typeInto(page, '0002', 'A text far too long for its room, '.repeat(8));
  await clickLeavingKeptOut(page, 'Download new game');
  await page.waitForSelector('#problems:not([hidden]) li');
  assert.strictEqual(await page.$eval('#problems-title', (h) => h.textContent), '3 problems: the new game was not made');
  assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'problem-list');
  const items = await page.$$eval('#problem-list li', (l) => l.map((li) => ({ text: li.textContent, link: !!li.querySelector('a') })));
  assert.strictEqual(items.length, 4, JSON.stringify(items));
  // Each problem a link; the summary line after them none.
  assert.deepStrictEqual(items.map((i) => i.link), [true, true, true, false]);
  assert.match(items[0].text, /^game_draft\/scenario\/ch01\.txt: line \d+, 0006: /);
  assert.match(items[1].text, /^game_draft\/scenario\/ch02\.txt: .*0001: .*name/);
  assert.match(items[2].text, /^game_draft\/scenario\/ch02\.txt: .*0002: /);

  // From the list by the arrows, each followed by Enter: the script
  // opened (or kept open), the field of the entry focused, and the
  // problems still listed to go on from.
  const cases = [
    // the problem's place, the script then open, the field focused
    [0, 'scenario/ch01.s', '0006'],
    [1, 'scenario/ch02.s', '0001 name'],
    [2, 'scenario/ch02.s', '0002'],
    [0, 'scenario/ch01.s', '0006'],
  ];
  for (const [k, script, label] of cases) {
    await page.focus('#problem-list');
    for (let n = 0; n <= k; ++n) await press(page, 'ArrowDown');
    assert.strictEqual(await page.evaluate(() => document.activeElement.textContent), items[k].text);
    await press(page, 'Enter');
    await scriptOpen(page, script);
    await page.waitForFunction((l) => document.activeElement.getAttribute('aria-label') === l, { timeout: 10000 }, label)
      .catch(() => {});
    assert.deepStrictEqual(await focused(page), { label, text: (await focused(page)).text, inRows: true }, `problem ${k}`);
    assert.strictEqual(await page.$$eval('#problem-list li', (l) => l.length), 4, `problem ${k}: the list stays`);
  }
  // The title in Chinese.
  await page.select('#language', 'zh-CN');
  await page.click('#download-game');
  await leaveKeptOut(page);
  await page.waitForFunction(() => document.querySelector('#problems-title').textContent === '3 个问题：没有生成新游戏',
                             { timeout: 10000 });
  assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'problem-list');
  await page.select('#language', 'en');
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('Alt+L goes to the list of scripts, the arrows and Home/End move in it, Enter opens one into its first field', async () => {
  const page = await openPage();
  await choose(page, 'Open script', zipOf(example('game'), 'game'));
  await scriptOpen(page, 'extras/omake.s');
  const scripts = ['extras/omake.s', 'scenario/ch01.s', 'scenario/ch02.s'];
  // One stop of Tab in the list: the open script's button.
  const stops = () => page.$$eval('#game-scripts .script', (l) => l.filter((b) => b.tabIndex === 0).map((b) => b.textContent));
  assert.deepStrictEqual(await stops(), ['extras/omake.s']);
  await press(page, 'l', 'Alt');
  assert.deepStrictEqual(await focused(page), { label: null, text: 'extras/omake.s', inRows: false });
  const moves = [
    // the key, the script focused after it
    ['ArrowDown', scripts[1]],
    ['ArrowDown', scripts[2]],
    ['ArrowDown', scripts[2]],  // the last stays
    ['ArrowUp', scripts[1]],
    ['Home', scripts[0]],
    ['ArrowUp', scripts[0]],  // the first stays
    ['End', scripts[2]],
  ];
  for (const [key, want] of moves) {
    await press(page, key);
    assert.strictEqual((await focused(page)).text, want, `after ${key}`);
    assert.deepStrictEqual(await stops(), [want], `after ${key}: the one stop of Tab`);
  }
  // Each script's button by its name and role, as a screen reader finds it.
  for (const name of scripts) assert.ok(await page.$(`::-p-aria([name="${name}"][role="button"])`), name);
  // Enter: the script open, the focus in its first field.
  await press(page, 'Enter');
  await scriptOpen(page, scripts[2]);
  await page.waitForFunction(() => document.activeElement.closest('#rows'), { timeout: 10000 }).catch(() => {});
  assert.deepStrictEqual(await focused(page), { label: '0001', text: '', inRows: true });
  // Alt+L from the field: back on the open script; Enter on another, by
  // the arrows, opens that one into its first field as well.
  await press(page, 'l', 'Alt');
  assert.strictEqual((await focused(page)).text, scripts[2]);
  await press(page, 'ArrowUp');
  await press(page, 'Enter');
  await scriptOpen(page, scripts[1]);
  await page.waitForFunction(() => document.activeElement.closest('#rows'), { timeout: 10000 }).catch(() => {});
  assert.deepStrictEqual(await focused(page), { label: '0001', text: '', inRows: true });
  assert.deepStrictEqual(await stops(), [scripts[1]]);
  // Enter on the script open: the focus back into its first field.
  await press(page, 'l', 'Alt');
  assert.strictEqual((await focused(page)).text, scripts[1]);
  await press(page, 'Enter');
  await page.waitForFunction(() => document.activeElement.closest('#rows'), { timeout: 10000 }).catch(() => {});
  assert.deepStrictEqual(await focused(page), { label: '0001', text: '', inRows: true });
  // Tab from the list's one stop leaves the list.
  await press(page, 'l', 'Alt');
  await press(page, 'Tab');
  assert.ok(!(await page.evaluate(() => document.activeElement.closest('#game-scripts'))), 'Tab leaves the list');
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

// A script of a message and a speaker's line, each of one line in rooms
// of 252 bytes, where a text of three lines fits with nothing to say of
// it: the file's path.
function roomyScript() {
  const text = [...Buffer.from('Rain.')];
  const bytes = Buffer.from([...Buffer.from('HEAD'), ...record('word', text, 246),
                             ...record('name', [...Buffer.from('Saki')], 8), ...record('word', text, 246)]);
  const file = path.join(fs.mkdtempSync(path.join(work, 'roomy-')), 'roomy.s');
  fs.writeFileSync(file, bytes);
  return file;
}

test('a row of one line is one line high, and grows a line with each line of its text', async () => {
  const page = await openPage();
  await choose(page, 'Open script', roomyScript());
  await page.waitForSelector('body[data-work]');
  await page.waitForFunction(() => document.querySelectorAll('#rows .row').length === 2);
  const row = (label) => page.evaluate((l) => {
    const field = document.querySelector(`.text-field[aria-label="${l}"]`);
    const box = field.closest('.row').getBoundingClientRect();
    return { height: box.height, line: parseFloat(getComputedStyle(field).lineHeight), field: field.getBoundingClientRect().height };
  }, label);
  // 0001 a message, 0002 a speaker's line: each of one line, the name
  // beside the text.
  for (const label of ['0001', '0002']) {
    const r = await row(label);
    assert.ok(r.field < 2 * r.line, `${label}: its field of ${r.field} px holds one line of ${r.line} px`);
    assert.ok(r.height < r.field + r.line, `${label}: its row of ${r.height} px is one line high`);
  }
  const one = await row('0001');
  // Typed into: one line keeps the row's height; a text that wraps grows
  // its field a whole line at a time, and the row as much as its field.
  const cases = [
    // the text, whether it wraps
    ['One line.', false],
    ['a translation that wraps onto the lines under it '.repeat(4).trim(), true],
    ['', false],
  ];
  for (const [text, wraps] of cases) {
    await page.$eval('[aria-label="0001"]', (f, v) => {
      f.focus();
      f.value = v;
      f.dispatchEvent(new Event('input', { bubbles: true }));
    }, text);
    // Its count back from the Worker, and the row measured on a frame after.
    await page.waitForFunction((n) => document.querySelector('.row[data-entry="0"] .text-count').textContent
      .startsWith(n ? `${n} / ` : '252'), { timeout: 5000 }, text.length);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const r = await row('0001');
    const lines = (r.field - one.field) / one.line;
    const what = `${JSON.stringify(text.slice(0, 20))}: a field of ${r.field} px in a row of ${r.height} px`;
    assert.ok(wraps ? lines >= 2 : lines === 0, what);
    assert.ok(Math.abs(lines - Math.round(lines)) < 0.05, `${what}: whole lines`);
    assert.ok(Math.abs(r.height - one.height - (r.field - one.field)) < 0.5, what);
    // The row after it stands right under it.
    const gap = await page.evaluate(() => {
      const [a, b] = [0, 1].map((i) => document.querySelector(`.row[data-entry="${i}"]`).getBoundingClientRect());
      return b.top - a.bottom;
    });
    assert.ok(Math.abs(gap) < 0.5, `${what}: a gap of ${gap} px under it`);
  }
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('the page\'s help names every key the page takes', async () => {
  const page = await openPage();
  await page.click('#keys summary');
  const help = await page.$eval('#keys', (d) => d.open && d.textContent);
  for (const key of ['Enter', 'Ctrl+↑/↓', 'PageUp/PageDown', 'Ctrl+Home/End', 'Alt+N', 'Alt+Insert', 'Ctrl+Shift+F',
                     'Ctrl+Z', 'Ctrl+Y', 'Ctrl+Shift+Z', 'Ctrl+S', '⌘S', 'Alt+L', 'Home/End']) {
    assert.ok(help.includes(key), `the help names ${key}`);
  }
  assert.match(help, /Ctrl\+S[^·]*in a game: Save translations/);
  await page.select('#language', 'zh-CN');
  assert.match(await page.$eval('#keys', (d) => d.textContent), /Alt\+L：/);
  await page.select('#language', 'en');
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});
