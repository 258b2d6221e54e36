// The page on a whole game in a real browser (QUARLEN_BROWSER=chromium or
// firefox): examples/game opened as a folder (a zip in Firefox), its
// translations (examples/game_draft) opened, a text typed, and the zips
// of translation files and of new scripts judged by the native quarlen:
// the same files as `quarlen extract` writes (but those it makes for
// scripts without one, until they are written into), and as `quarlen
// insert` (and `--partial`) writes over them; `quarlen fill` the same
// way; examples/game with examples/game_en, whose new game leaves out
// the script they do not translate until it is typed into; and a
// patched script (examples/game_v2) merged over the old translations with
// its line of counts shown; a game opened as several scripts chosen at
// once with a translation file, and as a folder dropped on the page.
//
//   node --test tests/web/game_test.js
//   QUARLEN_BROWSER=firefox node --test tests/web/game_test.js
// with the wasm build in build-wasm/ and the native one in build/.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const test = require('node:test');
const fflate = require('fflate');
const { downloadsTo, browserName } = require('./browser.js');
const { treeOf } = require('./scripts.js');
const { gamePages } = require('./game_pages.js');

const root = path.resolve(__dirname, '..', '..');
const example = (name) => path.join(root, 'examples', name);

const { work, openPage, choose, click, clickLeavingKeptOut, quarlen, unzipped, sameFiles, zipOf } = gamePages('quarlen-game-test-');

// Waits until the game `name` is open, its first script in the editor
// and the list showing its scripts.
async function gameOpened(page, name, scripts) {
  await page.waitForFunction((n, k) => document.body.dataset.game === n &&
    document.querySelectorAll('#game-scripts li').length === k, { timeout: 30000 }, name, scripts);
  await page.waitForSelector('body[data-work]');
}

// A folder of the test's own holding copies of the folders `names` of
// examples/, and quarlen extract's run over the first two there.
function nativeExtract(...names) {
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
  for (const name of names) fs.cpSync(example(name), path.join(dir, name), { recursive: true });
  const run = quarlen(dir, 'extract', names[0], names[1]);
  assert.strictEqual(run.status, 0, run.err);
  return { dir, run };
}

// The files of `tree` (path -> bytes: the folder `name` after quarlen
// extract's `run`) but those the run wrote anew for scripts without one,
// with their records: the translator's files, which Save translations gives.
function withoutWritten(tree, name, run) {
  const written = new Set();
  for (const [, p] of run.err.matchAll(/^wrote '([^']+)'/gm)) {
    const inside = p.slice(name.length + 1);
    written.add(inside).add(inside.replace(/([^/]+)$/, '.$1.quarlen'));
  }
  return Object.fromEntries(Object.entries(tree).filter(([p]) => !written.has(p)));
}

// Types `text` into the field named `label` of the script open, in
// place of what it holds; work that earlier tests kept on the script,
// when the page offers it, is not taken.
async function typeInto(page, label, text) {
  if (await page.$eval('#restore', (r) => !r.hidden)) {
    await page.click('#restore-no');
    await page.waitForSelector('#restore', { hidden: true });
  }
  const f = await page.$(`::-p-aria([name="${label}"][role="textbox"])`);
  await f.click({ count: 3 });
  await f.type(text);
}

// A page whose downloads go to a folder of their own: `downloaded(name)`.
async function pageWithDownloads(setup) {
  const page = await openPage(setup);
  const downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
  return { page, downloaded: await downloadsTo(page, downloads) };
}

// Writes `files` (path -> bytes) under `dir`.
function writeTree(dir, files) {
  for (const [p, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, p)), { recursive: true });
    fs.writeFileSync(path.join(dir, p), bytes);
  }
}

test('a game and its translations opened as folders (zips in Firefox): saved as quarlen extract writes them, typed into, filled, and the new game as quarlen insert writes it', async () => {
  // A browser without the directory picker: Open translations chooses
  // the folder through the input, and saving makes a zip.
  const { page, downloaded } = await pageWithDownloads(() => {
    Object.defineProperty(window, 'showDirectoryPicker', { value: undefined, configurable: true });
  });
  // What the native program makes of examples/game and examples/game_draft.
  const { dir: native, run: extracted } = nativeExtract('game', 'game_draft');

  // Firefox's WebDriver chooses no folder for an input: there, the same
  // folders go in as zips.
  const folders = browserName() !== 'firefox';
  if (folders) await choose(page, 'Open game', example('game'));
  else await choose(page, 'Open script', zipOf(example('game'), 'game'));
  await gameOpened(page, 'game', 3);
  // The scripts listed by their paths, each with its progress.
  for (const name of ['extras/omake.s', 'scenario/ch01.s', 'scenario/ch02.s']) {
    assert.ok(await page.$(`::-p-aria([name="${name}"][role="button"])`), `the script ${name} in the list`);
  }
  assert.ok(await page.$('::-p-aria([name="Scripts"][role="list"])'), 'a list named Scripts');
  assert.match(await page.$eval('#game-log', (e) => e.textContent), /^wrote 'translations\/extras\/omake\.txt': /m);

  if (folders) await choose(page, 'Open translations', example('game_draft'));
  else await choose(page, 'Open script', zipOf(example('game_draft'), 'game_draft'));
  await page.waitForFunction(() => /game_draft/.test(document.querySelector('#game-log').textContent));
  // Saved: the draft's file as quarlen extract leaves it, without the
  // files made for the scripts it lacks (nothing is typed into them).
  await click(page, 'Save translations');
  const saved = unzipped(await downloaded('game_draft.zip'), 'game_draft');
  sameFiles(saved, withoutWritten(treeOf(path.join(native, 'game_draft')), 'game_draft', extracted),
            'the translations saved');
  assert.deepStrictEqual(Object.keys(saved), ['scenario/ch01.txt']);

  // ch01 in the editor, its draft read into the fields; one text typed.
  await click(page, 'scenario/ch01.s');
  await page.waitForFunction(() => document.querySelector('[aria-current="true"]')?.textContent === 'scenario/ch01.s' &&
    document.querySelector('[aria-label="0007 Cho"]')?.value === 'Lend it');
  // The draft's note at its top is more than the fields hold, but the file
  // is edited in place: nothing to warn of.
  assert.doesNotMatch(await page.$eval('#game-log', (e) => e.textContent), /cannot be edited in place/);
  const ch01Before = await page.$eval('#game-scripts li:nth-child(2) .script-progress', (e) => e.textContent);
  const f = await page.$('::-p-aria([name="0009"][role="textbox"])');
  await f.click({ count: 3 });
  await page.keyboard.press('Backspace');
  await f.type('Typed in the page.');
  await click(page, 'Save translations');
  const typed = unzipped(await downloaded('game_draft.zip'), 'game_draft');
  await page.waitForFunction((b) => document.querySelector('#game-scripts li:nth-child(2) .script-progress').textContent !== b,
                             {}, ch01Before);
  // Only ch01's file changed, and it is one quarlen extract leaves as it is
  // (over a copy: it writes the files of the other two scripts).
  const tree = path.join(native, 'typed');
  writeTree(tree, typed);
  writeTree(path.join(native, 'typed_extract'), typed);
  fs.cpSync(example('game'), path.join(native, 'game_typed'), { recursive: true });
  const extract = quarlen(native, 'extract', 'game_typed', 'typed_extract');
  assert.strictEqual(extract.status, 0, extract.err);
  assert.match(extract.err, /2 written, 0 merged, 1 unchanged/);
  assert.doesNotMatch(extract.err, /ch01/);
  assert.deepStrictEqual(Object.keys(typed), Object.keys(saved));
  for (const p of Object.keys(saved)) {
    if (p !== 'scenario/ch01.txt') assert.ok(typed[p].equals(saved[p]), `${p} unchanged`);
  }
  assert.ok(typed['scenario/ch01.txt'].toString('utf16le').includes('○0009○Typed in the page.'));
  // The file typed into keeps its note and every byte but the entry's.
  const draft = saved['scenario/ch01.txt'].toString('utf16le');
  assert.ok(draft.includes('// English, first pass.'));
  assert.strictEqual(typed['scenario/ch01.txt'].toString('utf16le'),
                     draft.replace('○0009○ﾃｽﾄ: ASCII and halfwidth katakana ok!', '○0009○Typed in the page.'));
  assert.doesNotMatch(await page.$eval('#game-log', (e) => e.textContent), /made anew/);

  // The new game: the draft's line too long for its room refuses it, as
  // quarlen insert refuses it, with the same lines; partial, it is
  // quarlen insert --partial's.
  const whole = quarlen(native, 'insert', 'game_typed', 'typed', 'new');
  assert.strictEqual(whole.status, 1, whole.err);
  await click(page, 'Download new game');
  await page.waitForSelector('#problems:not([hidden]) li');
  const listed = await page.$$eval('#problem-list li', (items) => items.map((li) => li.textContent));
  assert.deepStrictEqual(listed, whole.err.replace(/typed\//g, 'game_draft/').replace(/game_typed/g, 'game')
    .split('\n').filter((l) => l !== ''));
  const partial = quarlen(native, 'insert', '--partial', 'game_typed', 'typed', 'new_partial');
  assert.strictEqual(partial.status, 1, partial.err);
  await page.click('#game-partial');
  await click(page, 'Download new game');
  sameFiles(unzipped(await downloaded('game_new.zip'), 'game_new'), treeOf(path.join(native, 'new_partial')),
            'the new game (partial)');
  await page.click('#game-partial');

  // Filled as quarlen fill fills the same files: the page's files of the
  // two other scripts too, made as quarlen extract makes them; each one
  // that takes something is saved from then on.
  const filled = path.join(native, 'filled');
  writeTree(filled, typed);
  const made = quarlen(native, 'extract', 'game_typed', 'filled');
  assert.strictEqual(made.status, 0, made.err);
  const madeFiles = treeOf(filled);
  assert.strictEqual(quarlen(native, 'fill', 'game_typed', 'filled').status, 0);
  const fillTook = Object.fromEntries(Object.entries(treeOf(filled))
    .filter(([p, bytes]) => p in typed || !bytes.equals(madeFiles[p])));
  assert.ok(Object.keys(fillTook).length > Object.keys(typed).length, 'fill fills a file made for a script');
  await click(page, 'Fill in the game');
  await page.waitForFunction(() => / filled|nothing to fill|no file/.test(document.querySelector('#game-log').textContent));
  await click(page, 'Save translations');
  sameFiles(unzipped(await downloaded('game_draft.zip'), 'game_draft'), fillTook, 'the game filled');
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('the new game holds the scripts quarlen insert writes: those the translations opened translate, and one typed into', async () => {
  const { page, downloaded } = await pageWithDownloads();
  const native = fs.mkdtempSync(path.join(work, 'native-'));
  for (const name of ['game', 'game_en']) fs.cpSync(example(name), path.join(native, name), { recursive: true });
  const insert = quarlen(native, 'insert', 'game', 'game_en', 'game_new');
  assert.strictEqual(insert.status, 0, insert.err);
  assert.match(insert.err, /^not translated, not written: 'game\/extras\/omake\.s'$/m);

  await choose(page, 'Open script', zipOf(example('game'), 'game'));
  await gameOpened(page, 'game', 3);
  await choose(page, 'Open script', zipOf(example('game_en'), 'game_en'));
  await page.waitForFunction(() => /game_en/.test(document.querySelector('#game-log').textContent));
  // extras/omake.s, which game_en does not translate, is left out, as
  // quarlen insert leaves it out, with the same lines.
  await click(page, 'Download new game');
  const got = unzipped(await downloaded('game_new.zip'), 'game_new');
  assert.deepStrictEqual(Object.keys(got).sort(), ['scenario/ch01.s', 'scenario/ch02.s']);
  sameFiles(got, treeOf(path.join(native, 'game_new')), 'the new game');
  assert.strictEqual(await page.$eval('#game-log', (e) => e.textContent), insert.err);
  // The translations saved are game_en as it came, without omake's.
  await click(page, 'Save translations');
  sameFiles(unzipped(await downloaded('game_en.zip'), 'game_en'), treeOf(example('game_en')), 'the translations saved');

  // Typed into, extras/omake.s has its translation file: saved, and
  // inserted as quarlen insert inserts it over the files saved.
  await click(page, 'extras/omake.s');
  await page.waitForFunction(() => document.querySelector('[aria-current="true"]')?.textContent === 'extras/omake.s' &&
    document.querySelector('[aria-label="0001"]'));
  await typeInto(page, '0001', 'Rain woke me.');
  await click(page, 'Download new game');
  const typed = unzipped(await downloaded('game_new.zip'), 'game_new');
  await click(page, 'Save translations');
  const saved = unzipped(await downloaded('game_en.zip'), 'game_en');
  assert.deepStrictEqual(Object.keys(saved).sort(), ['extras/omake.txt', 'scenario/ch01.txt', 'scenario/ch02.txt']);
  writeTree(path.join(native, 'saved'), saved);
  const again = quarlen(native, 'insert', 'game', 'saved', 'new_typed');
  assert.strictEqual(again.status, 0, again.err);
  assert.deepStrictEqual(Object.keys(typed).sort(), ['extras/omake.s', 'scenario/ch01.s', 'scenario/ch02.s']);
  sameFiles(typed, treeOf(path.join(native, 'new_typed')), 'the new game typed into');
  assert.ok(!typed['extras/omake.s'].equals(fs.readFileSync(example('game/extras/omake.s'))), 'omake.s translated');
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('a patched script merged over its old translations, both from zips, as quarlen extract merges it', async () => {
  const { page, downloaded } = await pageWithDownloads();
  const { dir: native, run: merged } = nativeExtract('game_v2', 'game_en');
  const countsLine = merged.err.split('\n').find((l) => l.startsWith('merged '));
  assert.ok(countsLine, merged.err);

  await choose(page, 'Open script', zipOf(example('game_v2'), 'game_v2'));
  await gameOpened(page, 'game_v2', 1);
  await choose(page, 'Open script', zipOf(example('game_en'), 'game_en'));
  await page.waitForFunction((line) => document.querySelector('#game-log').textContent.includes(line), {}, countsLine);
  await page.waitForFunction(() => document.querySelector('[aria-label="0001"]')?.value !== '');
  await click(page, 'Save translations');
  sameFiles(unzipped(await downloaded('game_en.zip'), 'game_en'), treeOf(path.join(native, 'game_en')), 'the merge');
  // In Chinese the controls and the list have their own names. The list
  // is drawn again in each language, and a script's button keeps the focus.
  await page.focus('#game-scripts .script');
  await page.select('#language', 'zh-CN');
  for (const name of ['打开游戏', '打开翻译文件夹', '保存全部翻译', '下载新游戏']) {
    assert.ok(await page.$(`::-p-aria([name="${name}"][role="button"])`), `a button named ${name}`);
  }
  assert.ok(await page.$('::-p-aria([name="脚本"][role="list"])'), 'a list named 脚本');
  assert.match(await page.$eval('#game-scripts .script-progress', (e) => e.textContent), /^已翻译 \d+ \/ 9/);
  await page.select('#language', 'en');
  assert.strictEqual(await page.evaluate(() => document.activeElement.matches('#game-scripts .script')), true);
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

// Folders as the directory picker gives them (FileSystemDirectoryHandle's
// calls the page makes), made in the page of `folders` ([name, files
// (path -> base64)]), one for each call of the picker: window.pickedFolder()
// gives back what the last one holds then, the same way.
function fakeFolders(folders) {
  const bytesOf = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const granted = async () => 'granted';
  const fileHandle = (fileName, data) => ({
    kind: 'file', name: fileName, data,
    async getFile() { return new File([this.data], fileName); },
    async createWritable() {
      const parts = [];
      return { write: async (d) => { parts.push(new Uint8Array(d)); },
               close: async () => { this.data = new Uint8Array(await new Blob(parts).arrayBuffer()); } };
    },
  });
  const dirHandle = (dirName) => ({
    kind: 'directory', name: dirName, children: new Map(),
    async *entries() { yield* this.children.entries(); },
    async getDirectoryHandle(n, { create } = {}) {
      if (!this.children.has(n) && create) this.children.set(n, dirHandle(n));
      if (!this.children.has(n)) throw new DOMException('no such folder', 'NotFoundError');
      return this.children.get(n);
    },
    async getFileHandle(n, { create } = {}) {
      if (!this.children.has(n) && create) this.children.set(n, fileHandle(n, new Uint8Array(0)));
      if (!this.children.has(n)) throw new DOMException('no such file', 'NotFoundError');
      return this.children.get(n);
    },
    queryPermission: granted, requestPermission: granted,
  });
  const made = folders.map(([name, files]) => {
    const top = dirHandle(name);
    for (const [p, b64] of Object.entries(files)) {
      const parts = p.split('/');
      let dir = top;
      for (const part of parts.slice(0, -1)) {
        if (!dir.children.has(part)) dir.children.set(part, dirHandle(part));
        dir = dir.children.get(part);
      }
      dir.children.set(parts[parts.length - 1], fileHandle(parts[parts.length - 1], bytesOf(b64)));
    }
    return top;
  });
  let top = null;
  window.showDirectoryPicker = async () => { top = made.shift(); return top; };
  window.pickedFolder = () => {
    const out = {};
    const walk = (dir, prefix) => {
      for (const [n, h] of dir.children) {
        if (h.kind === 'directory') walk(h, `${prefix}${n}/`);
        else out[`${prefix}${n}`] = btoa(String.fromCharCode(...h.data));
      }
    };
    walk(top, '');
    return out;
  };
}

// The folder `name` of examples/ as [name, files (path -> base64)], for
// the page to make a folder of.
const folderOf = (name) => [name, Object.fromEntries(Object.entries(treeOf(example(name)))
  .map(([p, bytes]) => [p, bytes.toString('base64')]))];

test('a game and its translations opened through the directory picker, the translations saved back into their folder, only the files that change', async () => {
  const page = await openPage(`(${fakeFolders.toString()})(${JSON.stringify([folderOf('game'), folderOf('game_draft')])})`);
  const native = nativeExtract('game', 'game_draft').dir;

  await click(page, 'Open game');
  await gameOpened(page, 'game', 3);
  await click(page, 'Open translations');
  await page.waitForFunction(() => /game_draft/.test(document.querySelector('#game-log').textContent));
  // extras/omake.s, the first, open; a text typed into it.
  await page.waitForFunction(() => document.querySelector('[aria-current="true"]')?.textContent === 'extras/omake.s' &&
    document.querySelector('[aria-label="0001"]'));
  await typeInto(page, '0001', 'Rain woke me.');
  await click(page, 'Save translations');
  // The draft's ch01.txt stays; omake.txt, typed into, is new; ch02.txt,
  // untouched, is no translator's file and stays out.
  await page.waitForFunction(() => document.querySelector('#status').textContent === '1 file saved into game_draft');
  const held = await page.evaluate(() => window.pickedFolder());
  const got = {};
  for (const [p, b64] of Object.entries(held)) got[p] = Buffer.from(b64, 'base64');
  assert.deepStrictEqual(Object.keys(got).sort(), ['extras/omake.txt', 'scenario/ch01.txt']);
  const want = treeOf(path.join(native, 'game_draft'));
  sameFiles({ 'scenario/ch01.txt': got['scenario/ch01.txt'] }, { 'scenario/ch01.txt': want['scenario/ch01.txt'] },
            'the folder saved into');
  assert.ok(got['extras/omake.txt'].toString('utf16le').includes('○0001○Rain woke me.'));
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('Alt+N goes on to the next script; work kept on a script offered back, merged, once the game brings a patched version of it', async () => {
  const page = await openPage();
  await choose(page, 'Open script', zipOf(example('game'), 'game'));
  await gameOpened(page, 'game', 3);
  // Alt+N past the last untranslated entry of extras/omake.s (its one) goes
  // on to the next script.
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === '0001');
  await page.keyboard.down('Alt');
  await page.keyboard.press('KeyN');
  await page.keyboard.up('Alt');
  await page.waitForFunction(() => document.querySelector('[aria-current="true"]')?.textContent === 'scenario/ch01.s');
  await click(page, 'scenario/ch01.s');
  await page.waitForFunction(() => document.querySelector('[aria-current="true"]')?.textContent === 'scenario/ch01.s' &&
    document.body.dataset.work === 'held' && document.querySelector('[aria-label="0002"]'));
  await page.evaluate(() => { delete window.quarlenTimes.kept; });
  const f = await page.$('::-p-aria([name="0002"][role="textbox"])');
  await f.click();
  await f.type('Kept morning.');
  await page.waitForFunction(() => window.quarlenTimes.kept !== undefined);

  // The same game folder, patched: ch01's 0002 is its 0003 now.
  await choose(page, 'Open script', zipOf(example('game_v2'), 'game'));
  await page.waitForSelector('#game-kept:not([hidden])', { timeout: 30000 });
  const lines = await page.$eval('#game-kept-lines', (e) => e.textContent);
  assert.match(lines, /^merged 'scenario\/ch01\.s': 9 entries, \d+ carried over, /m);
  await click(page, 'Restore merged work');
  await page.waitForFunction(() => document.querySelector('[aria-label="0003"]').value === 'Kept morning.');
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

// The scripts the list names, in its order.
const scriptsListed = (page) => page.$$eval('#game-scripts button.script', (l) => l.map((b) => b.textContent));

test('several scripts chosen at once in Open script, a translation file among them, open as a game', async () => {
  const page = await openPage();
  const game = example('game');
  await choose(page, 'Open script', path.join(game, 'scenario', 'ch01.s'), path.join(game, 'scenario', 'ch02.s'),
               path.join(game, 'extras', 'omake.s'), path.join(example('game_en'), 'scenario', 'ch01.txt'));
  await gameOpened(page, 'game', 3);
  // Each script by its file's name (the buttons' text, which names them:
  // Firefox takes seconds to find each by its name); ch01.s, the first,
  // with its file's translations in the fields.
  assert.deepStrictEqual(await scriptsListed(page), ['ch01.s', 'ch02.s', 'omake.s']);
  await page.waitForFunction(() => document.querySelector('[aria-current="true"]')?.textContent === 'ch01.s' &&
    document.querySelector('[aria-label="0001"]')?.value === 'The rain woke me.');
  const log = await page.$eval('#game-log', (e) => e.textContent);
  assert.doesNotMatch(log, /'translations\/ch01\.txt'/, 'the translation file chosen is kept, not written');
  assert.match(log, /^wrote 'translations\/ch02\.txt': /m);
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

// Drops on the page the folder `name` holding `files` (path -> base64) as
// a browser gives a dropped folder: a DataTransfer whose item is a
// FileSystemDirectoryEntry, its reader giving its entries two at a time.
// A file whose base64 is null cannot be read.
function dropFolder([name, files]) {
  const bytesOf = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const fileEntry = (n, bytes) => ({
    isFile: true, isDirectory: false, name: n,
    file: (done, fail) => (bytes ? done(new File([bytes], n)) : fail(new DOMException('unreadable', 'NotReadableError'))),
  });
  const dirEntry = (n) => ({
    isFile: false, isDirectory: true, name: n, children: [],
    createReader() {
      let at = 0;
      return {
        readEntries: (done) => setTimeout(() => { done(this.children.slice(at, at + 2)); at += 2; }, 0),
      };
    },
  });
  const top = dirEntry(name);
  for (const [p, b64] of Object.entries(files)) {
    const parts = p.split('/');
    let dir = top;
    for (const part of parts.slice(0, -1)) {
      let sub = dir.children.find((c) => c.name === part);
      if (!sub) dir.children.push(sub = dirEntry(part));
      dir = sub;
    }
    dir.children.push(fileEntry(parts[parts.length - 1], b64 === null ? null : bytesOf(b64)));
  }
  const drop = new Event('drop', { bubbles: true, cancelable: true });
  Object.defineProperty(drop, 'dataTransfer', {
    value: { items: [{ kind: 'file', webkitGetAsEntry: () => top }], files: [], types: ['Files'] },
  });
  document.body.dispatchEvent(drop);
}

test('a game folder dropped on the page opens with its scripts by their paths, and its translations\' folder dropped after', async () => {
  const page = await openPage();
  await page.evaluate(dropFolder, folderOf('game'));
  await gameOpened(page, 'game', 3);
  assert.deepStrictEqual(await scriptsListed(page), ['extras/omake.s', 'scenario/ch01.s', 'scenario/ch02.s']);
  // The translations, found by their paths: ch01's and ch02's are started.
  const progress = () => page.$$eval('#game-scripts li', (items) => items.map((li) => li.textContent));
  const before = await progress();
  await page.evaluate(dropFolder, folderOf('game_en'));
  await page.waitForFunction(() => /game_en/.test(document.querySelector('#game-log').textContent));
  await page.waitForFunction((b) => [...document.querySelectorAll('#game-scripts li')]
    .every((li, k) => k === 0 || li.textContent !== b[k]), {}, before);
  const after = await progress();
  assert.strictEqual(after[0], before[0], 'extras/omake.s has no translation in game_en');
  for (const k of [1, 2]) assert.match(after[k], /^scenario\/ch0\d\.s[1-9]\d* of \d+ translated/, after[k]);
  // A folder with a file the browser cannot read is not opened, and the
  // file is named; the game open stays.
  const [folder, files] = folderOf('game_en');
  await page.evaluate(dropFolder, [folder, { ...files, 'scenario/ch02.txt': null }]);
  await page.waitForFunction(() => document.querySelector('#status').textContent ===
    'The browser could not read scenario/ch02.txt in game_en: nothing opened');
  assert.deepStrictEqual(await progress(), after);
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('a speaker\'s name typed once goes to every record of the speaker in the game, by "Fill identical lines"', async () => {
  const page = await openPage();
  // Every status shown, as the game opens: the command's count of scripts
  // among them.
  await page.evaluate(() => {
    window.statuses = [];
    new MutationObserver(() => window.statuses.push(document.querySelector('#status').textContent))
      .observe(document.querySelector('#status'), { childList: true, characterData: true, subtree: true });
  });
  await choose(page, 'Open script', zipOf(example('game'), 'game'));
  await gameOpened(page, 'game', 3);
  const statuses = await page.evaluate(() => window.statuses);
  assert.ok(statuses.some((s) => /^Opening game … 3 of 3 scripts: scenario\/ch02\.s$/.test(s)), statuses.join('\n'));
  await click(page, 'scenario/ch01.s');
  await page.waitForFunction(() => document.querySelector('[aria-current="true"]')?.textContent === 'scenario/ch01.s' &&
    document.body.dataset.work === 'held' && document.querySelector('[aria-label="0002 name"]') &&
    document.activeElement?.closest('.row'));
  // The work the tests before kept on this script is not taken (the page
  // offers it before it focuses a field).
  if (await page.$eval('#restore', (r) => !r.hidden)) {
    await page.click('#restore-no');
    await page.waitForSelector('#restore', { hidden: true });
  }
  const name = await page.$('::-p-aria([name="0002 name"][role="textbox"])');
  await name.click();
  await name.type('Misa');
  // 美咲's other record here (0006) and hers in scenario/ch02.s (a name
  // of five bytes fits each).
  await page.waitForFunction(() => document.querySelector('#fill-identical').textContent === 'Give 2 records of 美咲 this name');
  await page.click('#fill-identical');
  await page.waitForFunction(() => document.querySelector('#status').textContent ===
    '2 lines filled (1 in this script, 1 in the game\'s files)', { timeout: 30000 });
  assert.strictEqual(await page.$eval('[aria-label="0006 name"]', (f) => f.value), 'Misa');
  await click(page, 'scenario/ch02.s');
  await page.waitForFunction(() => document.querySelector('[aria-current="true"]')?.textContent === 'scenario/ch02.s' &&
    document.querySelector('[aria-label="0001 name"]')?.value === 'Misa', { timeout: 30000 });
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

// Writes a zip named `name` of `entries` (path -> bytes) under the test's
// folder, with `change` applied to its bytes: the file's path.
function zipFile(name, entries, change = (z) => z) {
  const file = path.join(fs.mkdtempSync(path.join(work, 'bad-zip-')), name);
  fs.writeFileSync(file, change(Buffer.from(fflate.zipSync(entries))));
  return file;
}

test('a damaged, truncated, unsafe or bomb zip is refused by name, and the page still opens a good game after it', async () => {
  const script = fs.readFileSync(example('demo.s'));
  const small = { 'bad/a.s': script, 'bad/b.s': Buffer.concat([script, Buffer.alloc(3000, 'x')]) };
  // The bomb: one member of 2 MiB of zeros, some 2 KiB packed, past the
  // member limit the test sets.
  const zeros = Buffer.alloc(2 * 1024 * 1024);
  // A zip whose only member says it holds 16 bytes and inflates to 60,000.
  const lying = (z) => { z.writeUInt32LE(16, 22); z.writeUInt32LE(16, z.indexOf(Buffer.from('PK\x01\x02')) + 24); return z; };
  const cases = [
    ['en', zipFile('damaged.zip', { 'bad/a.s': Buffer.alloc(5000, 'y') }, (z) => { z[30 + 'bad/a.s'.length] = 0xff; return z; }),
      'damaged.zip is not opened: bad/a.s in it is damaged'],
    ['en', zipFile('junk.zip', {}, () => Buffer.from('this is no zip at all, only words')),
      'junk.zip is not opened: it is damaged, or not a zip'],
    ['en', zipFile('cut.zip', small, (z) => z.subarray(0, z.length >> 1)), 'cut.zip is not opened: it is cut short, in bad/b.s'],
    ['zh-CN', zipFile('cut.zip', small, (z) => z.subarray(0, z.length >> 1)), '未打开 cut.zip：它不完整，断在 bad/b.s'],
    ...['/etc/abs.s', 'C:/windows/win.s', 'C:\\windows\\win.s', 'a/../../x.s'].map((p) =>
      ['en', zipFile('unsafe.zip', { 'good.s': script, [p]: script }),
        `unsafe.zip is not opened: the path ${p} in it is absolute, climbs out of the zip with .., or uses \\`]),
    ['zh-CN', zipFile('unsafe.zip', { 'a/../../x.s': script }),
      '未打开 unsafe.zip：其中的路径 a/../../x.s 是绝对路径、用 .. 跳出了 zip，或含有 \\'],
    ['en', zipFile('bomb.zip', { 'bomb/big.s': zeros }),
      'bomb.zip is not opened: bomb/big.s in it unpacks to 2,097,152 bytes (2.0 MiB), and the page opens files of up to 1,000,000 bytes (976.6 KiB)'],
    ['zh-CN', zipFile('bomb.zip', { 'bomb/big.s': zeros }),
      '未打开 bomb.zip：其中的 bomb/big.s 解压后有 2,097,152 字节（2.0 MiB），本页最多打开 1,000,000 字节（976.6 KiB）的文件'],
    ['en', zipFile('many.zip', Object.fromEntries([0, 1, 2, 3].map((k) => [`many/${k}.s`, zeros.subarray(0, 900000)]))),
      'many.zip is not opened: its files unpack to more than 3,000,000 bytes (2.9 MiB), at many/3.s'],
    ['en', zipFile('lying.zip', { 'lying.s': Buffer.alloc(60000, 'z') }, lying),
      'lying.zip is not opened: lying.s in it unpacks to more than the 16 bytes it says'],
  ];
  const page = await openPage(() => { window.quarlenLimits = { script: 1000000, zip: 3000000 }; });
  for (const [language, file, message] of cases) {
    await page.select('#language', language);
    await choose(page, language === 'en' ? 'Open script' : '打开脚本', file);
    await page.waitForFunction((m) => document.querySelector('#status').textContent === m, { timeout: 10000 }, message)
      .catch(() => {});
    assert.strictEqual(await page.$eval('#status', (s) => s.textContent), message);
    assert.strictEqual(await page.evaluate(() => document.body.dataset.game || ''), '', `${file}: no game opened`);
  }
  // The page goes on: a good game opens after them all.
  await page.select('#language', 'en');
  await page.evaluate(() => localStorage.removeItem('quarlen-language'));
  await choose(page, 'Open script', zipOf(example('game'), 'game'));
  await gameOpened(page, 'game', 3);
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('a translation file named ch01.TXT or ch02.xliff is the script\'s in the page as in quarlen check, and is written back under its own name', async () => {
  // The translations: game_en's ch01 as ch01.TXT, and ch02's file as
  // quarlen extract writes it in XLIFF, named ch02.xliff.
  const dir = fs.mkdtempSync(path.join(work, 'named-'));
  fs.cpSync(example('game'), path.join(dir, 'game'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'xliff'));
  const extract = quarlen(dir, 'extract', '--format', 'xliff', 'game', 'xliff');
  assert.strictEqual(extract.status, 0, extract.err);
  const translations = {
    'scenario/ch01.TXT': fs.readFileSync(path.join(example('game_en'), 'scenario', 'ch01.txt')),
    'scenario/ch02.xliff': fs.readFileSync(path.join(dir, 'xliff', 'scenario', 'ch02.xlf')),
  };
  writeTree(path.join(dir, 'named'), translations);
  const check = require('child_process').spawnSync(
    path.join(process.env.QUARLEN_NATIVE_BUILD || path.join(root, 'build'), 'quarlen'),
    ['check', '--jobs', '1', 'game', 'named'], { cwd: dir });
  assert.strictEqual(check.status, 0, check.stderr.toString());
  // Per script of check's table: started or not, and how many translated.
  const native = {};
  for (const line of check.stdout.toString().split('\n')) {
    const m = /^(\S+\.s) +(\d+) +(\S+)/.exec(line);
    if (m) native[m[1]] = m[3] === '-' ? 'not started' : `${m[3]} of ${m[2]} translated`;
  }
  assert.deepStrictEqual(Object.keys(native), ['extras/omake.s', 'scenario/ch01.s', 'scenario/ch02.s']);

  const { page, downloaded } = await pageWithDownloads();
  await page.evaluate(dropFolder, folderOf('game'));
  await gameOpened(page, 'game', 3);
  const base64 = Object.fromEntries(Object.entries(translations).map(([p, b]) => [p, b.toString('base64')]));
  await page.evaluate(dropFolder, ['named', base64]);
  await page.waitForFunction(() => /named/.test(document.querySelector('#game-log').textContent));
  await click(page, 'scenario/ch01.s');
  await page.waitForFunction(() => document.querySelector('[aria-current="true"]')?.textContent === 'scenario/ch01.s' &&
    document.querySelector('[aria-label="0001"]')?.value === 'The rain woke me.');
  const listed = await page.$$eval('#game-scripts li', (items) => items.map((li) =>
    [li.querySelector('.script').textContent, li.querySelector('.script-progress').textContent]));
  // (omake.s has a file the page made for it: 0 of 1 translated.)
  const pageRows = Object.fromEntries(listed);
  for (const name of ['scenario/ch01.s', 'scenario/ch02.s']) assert.strictEqual(pageRows[name], native[name], name);
  // Typed into, ch01's file goes back as ch01.TXT: no second file beside it.
  await typeInto(page, '0009', 'Typed in the page.');
  await clickLeavingKeptOut(page, 'Save translations');
  const saved = unzipped(await downloaded('named.zip'), 'named');
  assert.ok(saved['scenario/ch01.TXT'].toString('utf16le').includes('○0009○Typed in the page.'));
  assert.ok(!('scenario/ch01.txt' in saved), Object.keys(saved).join(', '));
  assert.ok(saved['scenario/ch02.xliff'].equals(translations['scenario/ch02.xliff']), 'ch02.xliff as it was');
  // ch02 in the editor: its fields from ch02.xliff.
  await click(page, 'scenario/ch02.s');
  await page.waitForFunction(() => document.querySelector('[aria-current="true"]')?.textContent === 'scenario/ch02.s');
  await page.waitForFunction(() => document.querySelector('#format').value === 'xlf');
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('translations that all match their scripts open without extract but for JSON files, whose records extract writes as quarlen does', async () => {
  // Per case, the translations quarlen extract writes for examples/game in
  // the format, without the records it keeps beside JSON files; saved
  // from the page, they are those files as quarlen extract leaves them.
  for (const [format, extracted] of [['txt', false], ['json', true]]) {
    const dir = fs.mkdtempSync(path.join(work, `matching-${format}-`));
    fs.cpSync(example('game'), path.join(dir, 'game'), { recursive: true });
    fs.mkdirSync(path.join(dir, 'tr'));
    assert.strictEqual(quarlen(dir, 'extract', '--format', format, 'game', 'tr').status, 0);
    const given = Object.fromEntries(Object.entries(treeOf(path.join(dir, 'tr'))).filter(([p]) => !/\.quarlen$/.test(p)));
    writeTree(path.join(dir, 'again'), given);
    assert.strictEqual(quarlen(dir, 'extract', 'game', 'again').status, 0);
    const { page, downloaded } = await pageWithDownloads();
    await page.evaluate(dropFolder, folderOf('game'));
    await gameOpened(page, 'game', 3);
    const base64 = Object.fromEntries(Object.entries(given).map(([p, b]) => [p, b.toString('base64')]));
    await page.evaluate(dropFolder, ['tr', base64]);
    await page.waitForFunction(() => document.querySelector('#game-log').textContent === '3 scripts: no problems\n' ||
      /[1-9][0-9]* unchanged/.test(document.querySelector('#game-log').textContent));
    assert.strictEqual(/[1-9][0-9]* unchanged/.test(await page.$eval('#game-log', (e) => e.textContent)), extracted, format);
    await clickLeavingKeptOut(page, 'Save translations');
    sameFiles(unzipped(await downloaded('tr.zip'), 'tr'), treeOf(path.join(dir, 'again')), `the ${format} files saved`);
    assert.deepStrictEqual(page.errors, []);
    await page.close();
  }
});
