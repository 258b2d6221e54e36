// The page's speed in the browser against the native programs, as ratios:
// opening a dialogue script until its first rows show (against
// quarlen-extract on it), scrolling it (frame times), inserting it with
// every entry translated (against quarlen-insert) and a keystroke's byte
// count. Run by hand; it passes or fails nothing.
//
//   node tests/web/bench.js [MiB]     (default 16)
// with build/ (native), build-wasm/ (the page) and build-bench/ (the
// generators: cmake --preset bench && cmake --build --preset bench).
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { launch, siteDir, downloadsTo } = require('./browser.js');

const root = path.resolve(__dirname, '..', '..');
const nativeBuild = process.env.QUARLEN_NATIVE_BUILD || path.join(root, 'build');
const benchBuild = process.env.QUARLEN_BENCH_BUILD || path.join(root, 'build-bench');
const mib = Number(process.argv[2] || 16);
const runs = 5;

const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
const quantile = (a, q) => { const s = [...a].sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.floor(q * s.length))]; };

// Runs a program with its console on the null device, as a translator's
// console costs nothing that belongs to the work.
function must(program, args) {
  const r = spawnSync(program, args, { stdio: 'ignore' });
  if (r.status !== 0) throw new Error(`${program} ${args.join(' ')}: exit status ${r.status}`);
}

// The median wall time of a native run, in ms.
function timeNative(program, args) {
  const times = [];
  for (let k = 0; k < runs; ++k) {
    const t0 = process.hrtime.bigint();
    must(path.join(nativeBuild, program), args);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return median(times);
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quarlen-web-bench-'));
  const script = path.join(work, 'dialogue.s');
  const extracted = path.join(work, 'dialogue.txt');
  const edited = path.join(work, 'dialogue_en.txt');
  must(path.join(benchBuild, 'bench', 'make_bench_files'), ['script', String(mib), script]);
  const extractMs = timeNative('quarlen-extract', [script, extracted]);
  must(path.join(benchBuild, 'bench', 'make_edited_translation'), [script, extracted, edited]);
  const insertMs = timeNative('quarlen-insert', [script, edited, path.join(work, 'new.s')]);

  const browser = await launch();
  const page = await browser.newPage();
  await page.setViewport({ width: 1200, height: 900 });
  const downloaded = await downloadsTo(page, work);
  const url = `file://${siteDir()}/index.html`;
  const choose = async (button, file) => {
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click(button)]);
    await chooser.accept([file]);
  };

  // Opening: from the file chosen to the first rows painted; the page is
  // loaded anew each time, and its saved work is not offered (a new profile
  // would be slower to start than the page is to open).
  const openMs = [];
  let entries = 0;
  for (let k = 0; k < runs; ++k) {
    await page.goto(url);
    await page.waitForSelector('body[data-ready="true"]');
    await choose('#open-script-button', script);
    await page.waitForFunction(() => window.quarlenTimes.firstRows !== undefined, { timeout: 120000 });
    openMs.push(await page.evaluate(() => quarlenTimes.firstRows - quarlenTimes.chosen));
    if (process.env.QUARLEN_BENCH_STEPS) {
      console.log(await page.evaluate(() => [quarlenTimes.read - quarlenTimes.chosen,
        quarlenTimes.opened - quarlenTimes.read, quarlenTimes.firstRows - quarlenTimes.opened]));
    }
    entries = await page.$eval('#status', (s) => Number(/([0-9]+) entries/.exec(s.textContent)[1]));
  }

  // Scrolling: 300 frames, 450 px each, from the top; the frame intervals
  // as requestAnimationFrame sees them, and the list's own work per frame.
  const scroll = await page.evaluate(() => new Promise((resolve) => {
    const list = document.getElementById('list');
    quarlenTimes.renders = [];
    const intervals = [];
    let last = 0, frames = 0;
    const step = (now) => {
      if (last) intervals.push(now - last);
      last = now;
      list.scrollTop += 450;
      if (++frames < 300) requestAnimationFrame(step);
      else resolve({ intervals, renders: quarlenTimes.renders });
    };
    requestAnimationFrame(step);
  }));

  // A keystroke: from the input event to the count shown, 30 times.
  await page.$eval('#list', (l) => { l.scrollTop = l.scrollHeight / 2; });
  await page.waitForFunction(() => document.querySelector('.row .text-field'));
  await page.waitForSelector('body[data-work]');
  const keyMs = [];
  const field = await page.$('.row:nth-child(6) .text-field');
  await field.click();
  for (let k = 0; k < 30; ++k) {
    await page.keyboard.type('a');
    await page.waitForFunction((v) => quarlenTimes.measuredValue === v,
      {}, await field.evaluate((f) => f.value));
    keyMs.push(await page.evaluate(() => quarlenTimes.measured - quarlenTimes.input));
  }

  // Insertion with every entry translated: from the click to the download.
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]');
  await choose('#open-script-button', script);
  await page.waitForFunction(() => window.quarlenTimes.firstRows !== undefined, { timeout: 120000 });
  await choose('#open-translation-button', edited);
  await page.waitForFunction((n) => document.querySelector('#progress').value === n, { timeout: 120000 }, entries);
  const pageInsertMs = [];
  for (let k = 0; k < runs; ++k) {
    await page.evaluate(() => { delete quarlenTimes.insertEnd; });
    await page.click('#download-script');
    await page.waitForFunction(() => quarlenTimes.insertEnd !== undefined, { timeout: 120000 });
    pageInsertMs.push(await page.evaluate(() => quarlenTimes.insertEnd - quarlenTimes.insertStart));
    const got = await downloaded('dialogue_new.s', 120000);
    if (k === 0 && !got.equals(fs.readFileSync(path.join(work, 'new.s')))) {
      throw new Error('the page made another script than quarlen-insert');
    }
  }
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });

  const open = median(openMs), ins = median(pageInsertMs);
  const under = scroll.intervals.filter((t) => t < 16.7 + 1.5).length / scroll.intervals.length;
  const f = (x) => x.toFixed(1);
  console.log(`Dialogue script of ${mib} MiB, ${entries} entries; medians of ${runs} runs; Chromium ${await browserVersion()}`);
  console.log('');
  console.log('| measure | page | native | ratio (target) |');
  console.log('|---|---|---|---|');
  console.log(`| open, file chosen to first rows shown | ${f(open)} ms | quarlen-extract ${f(extractMs)} ms | ${(open / extractMs).toFixed(2)} × (≤ 2) |`);
  console.log(`| insert, every entry translated | ${f(ins)} ms | quarlen-insert ${f(insertMs)} ms | ${(ins / insertMs).toFixed(2)} × (≤ 2) |`);
  console.log(`| scrolling, 300 frames of 450 px | ${(100 * under).toFixed(0)} % of frames under 16.7 ms; interval median ${f(median(scroll.intervals))} ms, 95th ${f(quantile(scroll.intervals, 0.95))} ms; the list's work per frame median ${f(median(scroll.renders))} ms, max ${f(Math.max(...scroll.renders))} ms | | (most under 16 ms) |`);
  console.log(`| keystroke to byte count shown | median ${f(median(keyMs))} ms, max ${f(Math.max(...keyMs))} ms | | (within one frame, 16.7 ms) |`);
}

async function browserVersion() {
  const r = spawnSync(require('./browser.js').chromiumPath(), ['--version']);
  return String(r.stdout).trim().replace(/^Chromium /, '').split(' ')[0];
}

main().catch((e) => { console.error(e); process.exit(1); });
