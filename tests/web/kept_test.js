// The work kept in the browser weighed against the translation file when
// it is offered back (QUARLEN_BROWSER=chromium or firefox): each way an
// entry can stand (typed or not, the file changed since or not), a file
// only read offering nothing, work kept before its bases were kept; a
// game's kept work after the browser was killed, offered as the game
// opens, warned of before a save or a download leaves it out, and in
// both once restored; leaving with unsaved work asks first; what was
// typed a tenth of a second before the browser was killed comes back.
//
//   node --test tests/web/kept_test.js
//   QUARLEN_BROWSER=firefox node --test tests/web/kept_test.js
// with the wasm build in build-wasm/ and the native one in build/.
'use strict';

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const test = require('node:test');
const fflate = require('fflate');
const { launch, siteDir, downloadsTo, recordErrors, choose, click } = require('./browser.js');
const { treeOf } = require('./scripts.js');

const root = path.resolve(__dirname, '..', '..');
const example = (name) => path.join(root, 'examples', name);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quarlen-kept-test-'));
test.after(() => fs.rmSync(work, { recursive: true, force: true }));

// Runs `fn` with a browser profile of its own, removed after.
async function withProfile(fn) {
  const profile = fs.mkdtempSync(path.join(work, 'profile-'));
  try {
    return await fn(profile);
  } finally {
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// A page of the site in the browser `b`.
async function pageOf(b) {
  const page = await b.newPage();
  await page.setViewport({ width: 1400, height: 900 });
  recordErrors(page);
  await page.goto(`file://${siteDir()}/index.html`);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
  return page;
}

async function kill(b) {
  const exited = new Promise((r) => b.process().once('exit', r));
  b.process().kill('SIGKILL');
  await exited;
}

// Opens demo.s (with `translation`, when given) and waits until the page
// holds its work and has read the file.
async function openDemo(page, translation) {
  await page.evaluate(() => { delete document.body.dataset.work; });
  await choose(page, 'Open script', example('demo.s'), ...(translation ? [translation] : []));
  await page.waitForSelector('body[data-work="held"]');
  if (translation) {
    await page.waitForFunction(() => /translations read$/.test(document.querySelector('#status').textContent));
  }
}

async function typeInto(page, label, text) {
  const f = await page.$(`::-p-aria([name="${label}"][role="textbox"])`);
  assert.ok(f, `a field named "${label}"`);
  await f.click({ count: 3 });
  await page.keyboard.press('Backspace');
  await f.type(text);
  assert.strictEqual(await f.evaluate((e) => e.value), text, `${label} takes the typing`);
}

// Waits until what was typed last is written to the store.
const keptNow = (page) => page.waitForFunction(() => window.quarlenTimes.kept > window.quarlenTimes.input);

// Each field of the script open: label -> { value, review } (the words of
// its mark of review, '' for none).
function shown(page) {
  return page.$$eval('.row', (rows) => Object.fromEntries(rows.flatMap((r) => {
    const label = r.querySelector('.label').textContent;
    const box = r.querySelector('.review');
    const review = box && !box.hidden ? box.querySelector('.review-text').textContent : '';
    return [[label, { value: r.querySelector('.text-field').value, review }],
            [`${label} name`, { value: r.querySelector('.name-field').value, review: '' }]];
  })));
}

// examples/demo_en.txt with the translations of `changed` (label ->
// [old, new] within its line) changed, as another tool changes it.
function demoChanged(name, changed) {
  let text = fs.readFileSync(example('demo_en.txt')).toString('utf16le');
  for (const [label, [from, to]] of Object.entries(changed)) {
    const line = `○${label}○`;
    const at = text.indexOf(line);
    const end = text.indexOf('\r\n', at);
    const old = text.slice(at, end);
    assert.ok(old.includes(from), `${label} holds ${from}`);
    text = text.slice(0, at) + old.replace(from, to) + text.slice(end);
  }
  const file = path.join(work, name);
  fs.writeFileSync(file, Buffer.from(text, 'utf16le'));
  return file;
}

// How many entries the store keeps for the script open.
async function storedCount(page) {
  return page.evaluate((key) => new Promise((resolve) => {
    const req = indexedDB.open('quarlen', 1);
    req.onsuccess = () => {
      const count = req.result.transaction('entries').objectStore('entries')
        .count(IDBKeyRange.bound([key, 0], [key, Infinity]));
      count.onsuccess = () => { req.result.close(); resolve(count.result); };
    };
  }), await page.evaluate(() => window.quarlenTimes.workKey));
}

// Opened again with a newer file, each entry as the three ways give it.
// Typed before the browser was killed: 0001 (the file unchanged since),
// 0003 (changed in the file too), 0004 Msg (the file changed to the very
// text typed). Untyped: 0005 Msg, changed in the file.
const threeWays = [
  ['typed, the file unchanged: the typed text', '0001', 'Typed: rain.', ''],
  ['typed, the file changed too: the typed text for review, the file\'s beside it', '0003', 'Typed: umbrella?',
   'Kept for review: typed here, and changed in the translation file since; the file has: Oh, morning. Got an umbrella?'],
  ['typed as the file now has it: the file\'s text', '0004 Msg', 'Re: tomorrow at 10.', ''],
  ['untyped, the file changed: the file\'s text', '0005 Msg', '(The mail is still read.)', ''],
  ['untyped, the file unchanged: the file\'s text', '0006', 'Um... shall we go, then?', ''],
];

test('kept work offered back with a newer file: each entry weighed three ways', async () => {
  const newer = demoChanged('demo_newer.txt', {
    '0003': ['Got your umbrella?', 'Got an umbrella?'],
    '0004 Msg': ['Re: tomorrow. 10:00 at the station!', 'Re: tomorrow at 10.'],
    '0005 Msg': ['stays read', 'is still read'],
  });
  await withProfile(async (profile) => {
    let b = await launch({ profile });
    const first = await pageOf(b);
    await openDemo(first, example('demo_en.txt'));
    await typeInto(first, '0001', 'Typed: rain.');
    await typeInto(first, '0003', 'Typed: umbrella?');
    await typeInto(first, '0004 Msg', 'Re: tomorrow at 10.');
    await keptNow(first);
    assert.deepStrictEqual(first.errors, []);
    await kill(b);

    b = await launch({ profile });
    try {
      let page = await pageOf(b);
      await openDemo(page, newer);
      await page.waitForSelector('#restore:not([hidden])');
      assert.match(await page.$eval('#restore-text', (e) => e.textContent),
                   /: 2 entries typed here and not in the file, 1 of them also changed in the file since/);
      // Before the restore, the fields are the file's.
      assert.strictEqual((await shown(page))['0003'].value, 'Oh, morning. Got an umbrella?');
      await click(page, 'Restore');
      await page.waitForFunction(() => /(entry|entries) restored$/.test(document.querySelector('#status').textContent));
      const fields = await shown(page);
      for (const [what, label, value, review] of threeWays) {
        assert.deepStrictEqual(fields[label], { value, review }, what);
      }
      // The restored work is the work kept from now on, the newer file its
      // base: offered again with it, nothing in it changed in the file
      // since, and it comes back as it was, its mark of review too.
      await page.evaluate(() => window.quarlenEditor.flushKept());
      assert.deepStrictEqual(page.errors, []);
      await page.close();
      page = await pageOf(b);
      await openDemo(page, newer);
      await page.waitForSelector('#restore:not([hidden])');
      assert.match(await page.$eval('#restore-text', (e) => e.textContent),
                   /: 2 entries typed here and not in the file, 0 of them also changed in the file since/);
      await click(page, 'Restore');
      await page.waitForFunction(() => /(entry|entries) restored$/.test(document.querySelector('#status').textContent));
      assert.deepStrictEqual(await shown(page), fields);
      assert.deepStrictEqual(page.errors, []);
    } finally {
      await b.close();
    }
  });
});

test('a file only read offers nothing back, with the same file or a newer one', async () => {
  const newer = demoChanged('demo_read_newer.txt', { '0003': ['Got your umbrella?', 'Got an umbrella?'] });
  await withProfile(async (profile) => {
    const b = await launch({ profile });
    try {
      const page = await pageOf(b);
      await openDemo(page, example('demo_en.txt'));
      await page.evaluate(() => window.quarlenEditor.flushKept());
      for (const file of [example('demo_en.txt'), newer]) {
        await page.reload();
        await page.waitForSelector('body[data-ready="true"]');
        await openDemo(page, file);
        assert.strictEqual(await page.$eval('#restore', (e) => e.hidden), true, path.basename(file));
        assert.strictEqual(await storedCount(page), 0, path.basename(file));
      }
      // The newer file's text stands.
      assert.strictEqual((await shown(page))['0003'].value, 'Oh, morning. Got an umbrella?');
      assert.deepStrictEqual(page.errors, []);
    } finally {
      await b.close();
    }
  });
});

test('work kept before bases were kept: where it differs from the file, it comes back for review', async () => {
  await withProfile(async (profile) => {
    const b = await launch({ profile });
    try {
      const page = await pageOf(b);
      await openDemo(page, example('demo_en.txt'));
      const key = await page.evaluate(() => window.quarlenTimes.workKey);
      // As the page kept work before: every entry translated, no bases; 0003
      // as typed then, the others as the file has them.
      await page.evaluate((k) => new Promise((resolve) => {
        const req = indexedDB.open('quarlen', 1);
        req.onsuccess = () => {
          const tx = req.result.transaction(['scripts', 'entries'], 'readwrite');
          tx.objectStore('scripts').put({ hash: k, savedAt: Date.now(), at: Date.now(), name: 'demo.s', translated: 2 });
          tx.objectStore('entries').put({ hash: k, index: 0, text: 'The rain woke me.', name: null });
          tx.objectStore('entries').put({ hash: k, index: 2, text: 'Old: morning.', name: null });
          tx.oncomplete = () => { req.result.close(); resolve(); };
        };
      }), key);
      await page.reload();
      await page.waitForSelector('body[data-ready="true"]');
      await openDemo(page, example('demo_en.txt'));
      await page.waitForSelector('#restore:not([hidden])');
      assert.match(await page.$eval('#restore-text', (e) => e.textContent),
                   /: 1 entry typed here and not in the file, 1 of them also changed in the file since/);
      await click(page, 'Restore');
      await page.waitForFunction(() => /(entry|entries) restored$/.test(document.querySelector('#status').textContent));
      const fields = await shown(page);
      assert.deepStrictEqual(fields['0001'], { value: 'The rain woke me.', review: '' });
      assert.deepStrictEqual(fields['0003'], {
        value: 'Old: morning.',
        review: 'Kept for review: typed here, and changed in the translation file since; the file has: Oh, morning. Got your umbrella?',
      });
      assert.deepStrictEqual(page.errors, []);
    } finally {
      await b.close();
    }
  });
});

test('leaving the page with unsaved work asks first, a script alone and a game', async () => {
  // Whether the page asks before it is left (its beforeunload cancelled).
  const asks = (page) => page.evaluate(() => {
    const e = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(e);
    return e.defaultPrevented;
  });
  await withProfile(async (profile) => {
    const b = await launch({ profile });
    try {
      const page = await pageOf(b);
      const downloaded = await downloadsTo(page, fs.mkdtempSync(path.join(work, 'downloads-')));
      await openDemo(page, example('demo_en.txt'));
      assert.strictEqual(await asks(page), false, 'a file only read');
      await typeInto(page, '0001', 'Unsaved.');
      assert.strictEqual(await asks(page), true, 'typed');
      await click(page, 'Save translation');
      await downloaded('demo.txt');
      assert.strictEqual(await asks(page), false, 'saved');
      // (examples/game's ch01.s is demo.s: one tab at a time holds its work.)
      await page.close();

      const game = await pageOf(b);
      const gameDownloads = await downloadsTo(game, fs.mkdtempSync(path.join(work, 'downloads-')));
      await openGame(game);
      assert.strictEqual(await asks(game), false, 'a game opened');
      await openInGame(game, 'scenario/ch01.s');
      await typeInto(game, '0001', 'Unsaved in the game.');
      await openInGame(game, 'scenario/ch02.s');
      assert.strictEqual(await asks(game), true, 'typed in the game');
      await click(game, 'Save translations');
      await gameDownloads('game_draft.zip');
      assert.strictEqual(await asks(game), false, 'the game saved');
    } finally {
      await b.close();
    }
  });
});

// A zip of examples/`name`, as a file manager makes it.
function zipOf(name) {
  const entries = {};
  for (const [p, bytes] of Object.entries(treeOf(example(name)))) entries[`${name}/${p}`] = new Uint8Array(bytes);
  const file = path.join(work, `${name}.zip`);
  fs.writeFileSync(file, fflate.zipSync(entries));
  return file;
}

// Opens examples/game and its translations examples/game_draft, as zips
// (a folder cannot be chosen in Firefox's WebDriver).
async function openGame(page) {
  await choose(page, 'Open script', zipOf('game'));
  await page.waitForFunction(() => document.body.dataset.game === 'game' &&
    document.querySelectorAll('#game-scripts li').length === 3, { timeout: 30000 });
  await page.waitForSelector('body[data-work]');
  await choose(page, 'Open script', zipOf('game_draft'));
  await page.waitForFunction(() => /game_draft/.test(document.querySelector('#game-log').textContent));
  await page.waitForSelector('body[data-work="held"]');
}

// Opens the game's script `script` from the list, and waits until the
// page holds its work.
async function openInGame(page, script) {
  await page.evaluate(() => { delete document.body.dataset.work; });
  await page.click(`::-p-aria([name="${script}"][role="button"])`);
  await page.waitForFunction((s) => document.querySelector('[aria-current="true"]')?.textContent === s &&
    document.body.dataset.work === 'held', {}, script);
}

const progressOf = (page, script) => page.$$eval('#game-scripts li', (items, s) =>
  items.find((li) => li.querySelector('.script').textContent === s).querySelector('.script-progress').textContent, script);

// The zip a download gave: path -> text of each file.
function zipTexts(bytes, folder) {
  const files = {};
  for (const [p, data] of Object.entries(fflate.unzipSync(new Uint8Array(bytes)))) {
    files[p.slice(folder.length + 1)] = Buffer.from(data);
  }
  return files;
}

test('a game\'s kept work after a crash: offered as the game opens, warned of, and in the save and the new game once restored', async () => {
  const typed = 'Kept in ch02.';
  await withProfile(async (profile) => {
    let b = await launch({ profile });
    const first = await pageOf(b);
    await openGame(first);
    await openInGame(first, 'scenario/ch02.s');
    const before = await progressOf(first, 'scenario/ch02.s');
    await typeInto(first, '0001', typed);
    await keptNow(first);
    await kill(b);

    b = await launch({ profile });
    try {
      const page = await pageOf(b);
      const downloaded = await downloadsTo(page, fs.mkdtempSync(path.join(work, 'downloads-')));
      await openGame(page);
      // Offered at once, script by script, with its count.
      await page.waitForSelector('#game-kept-all:not([hidden])');
      assert.match(await page.$eval('#game-kept-all-text', (e) => e.textContent), /on 1 script of this game/);
      assert.deepStrictEqual(await page.$$eval('#game-kept-all-list li', (l) => l.map((e) => e.textContent)),
                             ['scenario/ch02.s: 1 entry']);
      assert.strictEqual(await progressOf(page, 'scenario/ch02.s'), before);

      // Saving and downloading warn first: cancelled, nothing is made;
      // gone on with, the kept work is left out.
      const warned = async (control) => {
        await click(page, control);
        const dialog = await page.waitForSelector('::-p-aria([role="alertdialog"])');
        assert.match(await dialog.evaluate((e) => e.textContent), /scenario\/ch02\.s is not restored/);
        assert.strictEqual(await page.evaluate(() => document.activeElement.textContent), 'Cancel');
      };
      for (const control of ['Save translations', 'Download new game']) {
        await warned(control);
        await click(page, 'Cancel');
        await page.waitForSelector('#kept-left-out', { hidden: true });
      }
      await warned('Save translations');
      await click(page, 'Go on without it');
      const without = zipTexts(await downloaded('game_draft.zip'), 'game_draft');
      assert.ok(!Object.values(without).some((f) => f.toString('utf16le').includes(typed)), 'left out');

      // Restored: in the list's progress, the save and the new game.
      await click(page, "Restore the game's kept work");
      await page.waitForFunction(() => /kept work restored in 1 script$/.test(document.querySelector('#status').textContent));
      assert.strictEqual(await page.$eval('#game-kept-all', (e) => e.hidden), true);
      assert.notStrictEqual(await progressOf(page, 'scenario/ch02.s'), before);
      await click(page, 'Save translations');
      const saved = zipTexts(await downloaded('game_draft.zip'), 'game_draft');
      assert.ok(saved['scenario/ch02.txt'].toString('utf16le').includes(`○0001○[美咲]${typed}`));
      // (The draft holds a line too long for its room: partial.)
      await page.click('#game-partial');
      await click(page, 'Download new game');
      const made = zipTexts(await downloaded('game_new.zip'), 'game_new');
      assert.ok(made['scenario/ch02.s'].includes(Buffer.from(typed)), 'the new ch02.s holds it');
      assert.strictEqual(await page.$eval('#kept-left-out', (e) => e.hidden), true);
      assert.deepStrictEqual(page.errors, []);
    } finally {
      await b.close();
    }
  });
});

test('text typed a tenth of a second before the browser is killed is kept', async (t) => {
  await withProfile(async (profile) => {
    let b = await launch({ profile });
    const first = await pageOf(b);
    await openDemo(first);
    await typeInto(first, '0005 Msg', 'Typed at the last moment.');
    await new Promise((r) => setTimeout(r, 100));
    await kill(b);
    b = await launch({ profile });
    try {
      const page = await pageOf(b);
      await openDemo(page);
      await page.waitForSelector('#restore:not([hidden])');
      await click(page, 'Restore');
      await page.waitForFunction(() => /(entry|entries) restored$/.test(document.querySelector('#status').textContent));
      assert.strictEqual((await shown(page))['0005 Msg'].value, 'Typed at the last moment.');
      // How long a key takes to be in the store, for the record.
      await typeInto(page, '0001', 'x');
      await keptNow(page);
      t.diagnostic(`kept ${Math.round(await page.evaluate(() => window.quarlenTimes.kept - window.quarlenTimes.input))} ms after the key`);
    } finally {
      await b.close();
    }
  });
});
