// Search, filters and replace across a whole game in a real browser
// (QUARLEN_BROWSER=chromium or firefox): examples/game with the
// translations `quarlen extract` makes of examples/game_draft (two files
// given a translation more); a search across its scripts, with the
// speaker and review filters, each result opening its script at its
// entry; a replacement across the game, one refused over its budget in
// the inserter's words, undone and made again in the open script, and the
// saved translations judged by the native quarlen. Under Node, the
// editor's script given back to it by the Worker as it had it. In
// chromium, a game of 200 scripts searched and replaced with no long task.
//
//   node --test tests/web/game_find_test.js
//   QUARLEN_BROWSER=firefox node --test tests/web/game_find_test.js
// with the wasm build in build-wasm/ and the native one in build/.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const test = require('node:test');
const { downloadsTo, browserName, siteDir } = require('./browser.js');
const { treeOf } = require('./scripts.js');
const { gamePages } = require('./game_pages.js');

const root = path.resolve(__dirname, '..', '..');
const example = (name) => path.join(root, 'examples', name);
const firefox = browserName() === 'firefox';

const { work, openPage, choose, click, quarlen, unzipped, sameFiles, zipOf } = gamePages('quarlen-game-find-test-');

// A translation file in the text format with `from` replaced by `to`
// (both a line of it), asserted to be there.
function edited(file, from, to) {
  const text = fs.readFileSync(file).toString('utf16le');
  assert.ok(text.includes(from), `${file} holds ${from}`);
  fs.writeFileSync(file, Buffer.from(text.replace(from, to), 'utf16le'));
}

// Opens the game `game` (a folder; a zip in Firefox, whose WebDriver
// chooses no folder for an input) with its translations `translations`,
// waiting for `scripts` scripts listed and the translations' folder named
// in the log.
async function openGame(page, game, translations, scripts) {
  const name = path.basename(game), tr = path.basename(translations);
  if (!firefox) await choose(page, 'Open game', game);
  else await choose(page, 'Open script', zipOf(game, name));
  await page.waitForFunction((n, k) => document.body.dataset.game === n &&
    document.querySelectorAll('#game-scripts li').length === k, { timeout: 60000 }, name, scripts);
  if (!firefox) await choose(page, 'Open translations', translations);
  else await choose(page, 'Open script', zipOf(translations, tr));
  await page.waitForFunction((t) => document.querySelector('#game-log').textContent.includes(`${t}/`) &&
    document.body.dataset.work, { timeout: 60000 }, tr);
}

// Searches the game for `text` in `where`, with the filters `speaker`
// (its name, '' for any) and `review`: the results' names, once the
// status says how many were found.
async function search(page, text, { where = 'all', speaker = '', review = 'any' } = {}) {
  await page.$eval('#game-find-text', (e, v) => { e.value = v; }, text);
  await page.select('#game-find-in', where);
  await page.focus('#game-find-speaker');
  if (speaker) await page.waitForSelector(`#game-find-speaker option[value="[${speaker}]"]`);
  await page.select('#game-find-speaker', speaker ? `[${speaker}]` : '');
  await page.select('#game-find-review', review);
  await page.$eval('#game-find-status', (e) => { e.textContent = ''; });
  await click(page, 'Search the game');
  await page.waitForFunction(() => / found in the game$/.test(document.querySelector('#game-find-status').textContent))
    .catch((e) => { throw new Error(`${e.message}: ${page.errors.join('\n')}`); });
  return page.$$eval('#game-find-results .found', (list) => list.map((b) => b.textContent));
}

test('the game searched with its filters, each result opening its entry; replaced across the game as quarlen gives it, one over its budget refused', async () => {
  // The native translations: examples/game_draft, with omake's line and
  // ch02's second given a translation.
  const native = fs.mkdtempSync(path.join(work, 'native-'));
  for (const name of ['game', 'game_draft']) fs.cpSync(example(name), path.join(native, name), { recursive: true });
  assert.strictEqual(quarlen(native, 'extract', 'game', 'game_draft').status, 0);
  const draft = path.join(native, 'game_draft');
  edited(path.join(draft, 'extras/omake.txt'), '○0001○雨の音で目が覚めた。', '○0001○The rain, senpai.');
  edited(path.join(draft, 'scenario/ch02.txt'), '○0002○先輩、こっちです！', '○0002○Over here, senpai!');
  const before = treeOf(draft);

  const page = await openPage(() => {
    Object.defineProperty(window, 'showDirectoryPicker', { value: undefined, configurable: true });
  });
  const downloaded = await downloadsTo(page, fs.mkdtempSync(path.join(work, 'downloads-')));
  await openGame(page, path.join(native, 'game'), draft, 3);
  assert.ok(await page.$('::-p-aria([name="Across the game"][role="search"])'), 'a search region named so');
  assert.ok(await page.$('::-p-aria([name="Results"][role="list"])'), 'a list named Results');

  // Across the scripts, in the references, the translations or both, case
  // aside; by speaker and by review.
  const cases = [
    ['先輩', {}, ['scenario/ch01.s 0002', 'scenario/ch02.s 0002']],
    ['先輩', { where: 'translations' }, []],
    ['SENPAI', { where: 'translations' }, ['extras/omake.s 0001', 'scenario/ch01.s 0006', 'scenario/ch02.s 0002']],
    ['senpai', { where: 'references' }, []],
    ['', { speaker: '美咲' }, ['scenario/ch01.s 0002', 'scenario/ch01.s 0006', 'scenario/ch02.s 0001']],
    ['senpai', { speaker: '美咲' }, ['scenario/ch01.s 0006']],
    ['morning', { review: 'marked' }, []],
    ['morning', { review: 'unmarked' }, ['scenario/ch01.s 0002', 'scenario/ch01.s 0003']],
  ];
  for (const [text, filters, want] of cases) {
    assert.deepStrictEqual(await search(page, text, filters), want, `${text} ${JSON.stringify(filters)}`);
  }
  // A result's texts are shown as text beside it, and it opens its entry.
  await search(page, 'こっち');
  assert.strictEqual(await page.$eval('#game-find-results .found-texts', (e) => e.textContent),
                     '先輩、こっちです！ → Over here, senpai!');
  await click(page, 'scenario/ch02.s 0002');
  await page.waitForFunction(() => document.querySelector('[aria-current="true"]')?.textContent === 'scenario/ch02.s' &&
    document.activeElement?.getAttribute('aria-label') === '0002' && document.activeElement.value === 'Over here, senpai!');

  // Replaced across the game with ch02 open: in its field, and by the
  // Worker in the files of the others; ch01's 0006 is over its budget with
  // the replacement, as quarlen insert says of it.
  await page.$eval('#game-find-text', (e) => { e.value = 'senpai'; });
  await page.$eval('#game-replace-by', (e) => { e.value = 'boss'; });
  await page.select('#game-find-in', 'all');
  await page.select('#game-find-speaker', '');
  await page.select('#game-find-review', 'any');
  await click(page, 'Replace in the game');
  await page.waitForFunction(() => /^2 replacements made, 1 not made/.test(document.querySelector('#game-find-status').textContent));
  assert.strictEqual(await page.$eval('[aria-label="0002"]', (e) => e.value), 'Over here, boss!');
  const listed = await page.$$eval('#problem-list li', (items) => items.map((li) => li.textContent));
  assert.strictEqual(listed.length, 1, listed.join('\n'));
  const over = path.join(native, 'over');
  fs.cpSync(draft, over, { recursive: true });
  edited(path.join(over, 'scenario/ch01.txt'), 'shall we get going, senpai?', 'shall we get going, boss?');
  const insert = quarlen(native, 'insert', 'game', 'over', 'new');
  const words = /0006: .*?(needs \d+ bytes where \d+ fit \(\d+ too many\))/.exec(insert.err);
  assert.ok(words, insert.err);
  assert.strictEqual(listed[0], `scenario/ch01.s 0006: not replaced: the text with the replacement ${words[1]}`);

  // Undone and made again in the open script, entry by entry.
  const field = await page.$('::-p-aria([name="0002"][role="textbox"])');
  await field.focus();
  await page.keyboard.down('Control');
  await page.keyboard.press('z');
  await page.keyboard.up('Control');
  assert.strictEqual(await page.$eval('[aria-label="0002"]', (e) => e.value), 'Over here, senpai!');
  await page.keyboard.down('Control');
  await page.keyboard.press('y');
  await page.keyboard.up('Control');
  assert.strictEqual(await page.$eval('[aria-label="0002"]', (e) => e.value), 'Over here, boss!');

  // Saved: the files as the native files edited the same way, the others
  // as they were; quarlen extract leaves every one as it is.
  await click(page, 'Save translations');
  const saved = unzipped(await downloaded('game_draft.zip'), 'game_draft');
  const want = path.join(native, 'want');
  fs.cpSync(draft, want, { recursive: true });
  edited(path.join(want, 'extras/omake.txt'), '○0001○The rain, senpai.', '○0001○The rain, boss.');
  edited(path.join(want, 'scenario/ch02.txt'), '○0002○Over here, senpai!', '○0002○Over here, boss!');
  sameFiles(saved, treeOf(want), 'the translations replaced');
  assert.ok(saved['scenario/ch01.txt'].equals(before['scenario/ch01.txt']), 'ch01, with nothing replaced, unchanged');
  const extract = quarlen(native, 'extract', 'game', 'want');
  assert.strictEqual(extract.status, 0, extract.err);
  assert.match(extract.err, /0 written, 0 merged, 3 unchanged/);

  // In Chinese, the search has its own words.
  await page.select('#language', 'zh-CN');
  assert.ok(await page.$('::-p-aria([name="搜索游戏"][role="button"])'));
  assert.ok(await page.$('::-p-aria([name="结果"][role="list"])'));
  const reviewOptions = () => page.$$eval('#game-find-review option', (l) => l.map((o) => [o.value, o.textContent]));
  assert.deepStrictEqual(await reviewOptions(), [['any', '任意条目'], ['marked', '待审阅'], ['unmarked', '无需审阅']]);
  await page.select('#language', 'en');
  assert.deepStrictEqual(await reviewOptions(), [['any', 'Any entry'], ['marked', 'Kept for review'], ['unmarked', 'Not for review']]);
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('the review filter across a game: the entry a merge kept for review', async () => {
  const page = await openPage(() => {
    Object.defineProperty(window, 'showDirectoryPicker', { value: undefined, configurable: true });
  });
  await openGame(page, example('game_v2'), example('game_en'), 1);
  const all = await search(page, '');
  const unmarked = await search(page, '', { review: 'unmarked' });
  const marked = await search(page, '', { review: 'marked' });
  assert.strictEqual(marked.length, 1, marked.join(', '));
  assert.strictEqual(unmarked.length, all.length - 1);
  assert.ok(!unmarked.includes(marked[0]));
  await click(page, marked[0]);
  const label = marked[0].split(' ')[1];
  await page.waitForFunction((l) => document.activeElement?.getAttribute('aria-label') === l &&
    document.activeElement.closest('.row').classList.contains('for-review'), {}, label);
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('the Worker gives the editor its script back as it had it after searching and replacing across the game (Node)', async () => {
  const { quarlenApi } = require(path.join(root, 'web', 'worker.js'));
  const { quarlenGameApi } = require(path.join(root, 'web', 'game_worker.js'));
  const { quarlenGameFindApi } = require(path.join(root, 'web', 'game_find_worker.js'));
  const createQuarlen = require(path.join(path.dirname(siteDir()), 'quarlen.js'));
  const Module = await createQuarlen();
  const api = Object.assign(quarlenApi(Module), quarlenGameApi(Module));
  Object.assign(api, quarlenGameFindApi(api));
  const files = (name) => Object.entries(treeOf(example(name))).map(([p, bytes]) => ({ path: p, bytes: new Uint8Array(bytes) }));
  api.gameLoad(files('game'), files('game_draft'), { game: 'game', translations: 'game_draft' });
  assert.strictEqual(api.gameRun('extract', { format: 'json' }).status, 0);
  // The editor's script: ch01 with its file, one entry marked for review
  // after it was read; what its file is made of then.
  const path01 = 'scenario/ch01.s';
  const cat = api.open(api.gameRead('game', path01), path01);
  const read = api.read(api.gameRead('translations', 'scenario/ch01.txt'), 'txt');
  const texts = new Array(cat.count).fill(null), names = new Array(cat.count).fill(null);
  for (const e of read.edits) { texts[e.entry] = e.text; names[e.entry] = e.name; }
  api.setReview(1, texts[1], names[1], 'earlier', '0001');
  const before = api.compose('json', texts, names);
  assert.ok(before.ok && Buffer.from(before.bytes).toString().includes('"fuzzy":true'));
  // Search and replace across the game (ch01's file in the game gets two
  // replacements), then the editor's file again, as its fields make it.
  assert.ok(api.gameFind('', 'all', { speaker: '', review: 'any' }) > 9);
  const replaced = api.gameReplace('morning', 'day', { speaker: '', review: 'any' }, 0, '');
  assert.deepStrictEqual([replaced.made, replaced.written], [2, [path01]]);
  const after = api.compose('json', texts, names);
  assert.ok(Buffer.from(after.bytes).equals(Buffer.from(before.bytes)), 'the editor\'s file as before');
  assert.match(Buffer.from(api.gameRead('translations', 'scenario/ch01.txt')).toString('utf16le'), /Good day!/);
});

test('a game of 200 scripts searched and replaced across with no long task of the page (chromium)', { skip: firefox && 'firefox gives no long-task entries' }, async () => {
  // 200 copies of ch01 with the draft's translations.
  const dir = fs.mkdtempSync(path.join(work, 'big-'));
  const script = fs.readFileSync(path.join(example('game'), 'scenario/ch01.s'));
  const file = fs.readFileSync(path.join(example('game_draft'), 'scenario/ch01.txt'));
  for (let k = 0; k < 200; ++k) {
    const name = `c${String(k).padStart(3, '0')}`;
    fs.mkdirSync(path.join(dir, 'big', 'scenario'), { recursive: true });
    fs.mkdirSync(path.join(dir, 'big_en', 'scenario'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'big', 'scenario', `${name}.s`), script);
    fs.writeFileSync(path.join(dir, 'big_en', 'scenario', `${name}.txt`), file);
  }
  const page = await openPage(() => {
    Object.defineProperty(window, 'showDirectoryPicker', { value: undefined, configurable: true });
    window.longTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.longTasks.push(Math.round(e.duration));
    }).observe({ type: 'longtask' });
  });
  await openGame(page, path.join(dir, 'big'), path.join(dir, 'big_en'), 200);
  // The long tasks counted are the search's and the replacement's, not
  // those of opening 200 scripts, which runs on a moment after the list.
  await new Promise((r) => setTimeout(r, 1000));
  await page.evaluate(() => { window.longTasks = []; });
  const found = await search(page, 'morning');
  assert.strictEqual(found.length, 100, 'a page of results');
  assert.match(await page.$eval('#game-find-more', (e) => e.textContent), /100 of 400/);
  await click(page, 'Show more results (100 of 400 shown)');
  await page.waitForFunction(() => document.querySelectorAll('#game-find-results li').length === 200);

  await page.$eval('#game-replace-by', (e) => { e.value = 'day'; });
  await page.$eval('#game-find-text', (e) => { e.value = 'morning'; });
  await click(page, 'Replace in the game');
  await page.waitForFunction(() => /^400 replacements made/.test(document.querySelector('#game-find-status').textContent),
                             { timeout: 60000 });
  assert.strictEqual((await search(page, 'morning')).length, 0);
  assert.deepStrictEqual(await page.evaluate(() => window.longTasks), []);
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});
