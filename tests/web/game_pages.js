// What the page tests on a whole game share (game_test.js,
// game_find_test.js): the page opened in the test's browser, its controls
// used by their names, the native quarlen run, and zips made and read.
'use strict';

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const test = require('node:test');
const { spawnSync } = require('child_process');
const fflate = require('fflate');
const { launch, siteDir, recordErrors, choose, click } = require('./browser.js');
const { treeOf } = require('./scripts.js');

const root = path.resolve(__dirname, '..', '..');
const nativeBuild = process.env.QUARLEN_NATIVE_BUILD || path.join(root, 'build');

// The helpers of a test file: its browser, launched before its tests and
// closed after them, and `work`, a folder of its own (named from
// `prefix`) that is removed after them.
function gamePages(prefix) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  let browser;
  test.before(async () => { browser = await launch(); });
  test.after(async () => {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  });

  // The page; `setup` runs in it before its own scripts.
  async function openPage(setup = () => {}) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 900 });
    recordErrors(page, { consoleToo: true });
    await page.evaluateOnNewDocument(setup);
    await page.goto(`file://${siteDir()}/index.html`);
    await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
    return page;
  }

  // Runs the native quarlen in `dir`, with one job.
  function quarlen(dir, command, ...args) {
    const r = spawnSync(path.join(nativeBuild, 'quarlen'), [command, '--jobs', '1', ...args], { cwd: dir });
    return { status: r.status, err: r.stderr.toString('utf8') };
  }

  // A zip's files under its folder `folder`: path -> bytes.
  function unzipped(zip, folder) {
    const files = {};
    for (const [p, bytes] of Object.entries(fflate.unzipSync(new Uint8Array(zip)))) {
      assert.ok(p.startsWith(`${folder}/`), `${p} lies in ${folder}/`);
      files[p.slice(folder.length + 1)] = Buffer.from(bytes);
    }
    return files;
  }

  function sameFiles(got, want, what) {
    assert.deepStrictEqual(Object.keys(got).sort(), Object.keys(want).sort(), `${what}: the files`);
    for (const p of Object.keys(want)) assert.ok(got[p].equals(want[p]), `${what}: ${p} differs`);
  }

  // A zip of the folder `dir`, as a file manager makes it: NAME.zip
  // holding NAME/, in a folder of its own.
  function zipOf(dir, name) {
    const entries = {};
    for (const [p, bytes] of Object.entries(treeOf(dir))) entries[`${name}/${p}`] = new Uint8Array(bytes);
    const file = path.join(fs.mkdtempSync(path.join(work, 'zip-')), `${name}.zip`);
    fs.writeFileSync(file, fflate.zipSync(entries));
    return file;
  }

  // Clicks the button named `name` that saves or makes from the game's
  // translations; work that earlier tests kept on the game's scripts,
  // which the page warns is left out, is left out.
  async function clickLeavingKeptOut(page, name) {
    await click(page, name);
    await leaveKeptOut(page);
  }

  // Answers the page's warning that kept work is left out, when it shows,
  // by going on without it (in whichever language the page speaks).
  async function leaveKeptOut(page) {
    if (await page.$eval('#kept-left-out', (box) => !box.hidden)) await page.click('#kept-left-out-yes');
  }

  return { work, openPage, choose, click, clickLeavingKeptOut, leaveKeptOut, quarlen, unzipped, sameFiles, zipOf };
}

module.exports = { gamePages };
