// The page's speed and memory on a whole game against the native quarlen:
// a generated game (bench/make_game --scripts N) with its translation
// folder as `quarlen extract` makes it, every other script's file then
// fully translated, opened in headless Chromium through the folder input
// ("Open game", "Open translations") to its list of scripts and its first
// script in the editor (against `quarlen check GAME TRANSLATIONS`); "Save
// translations", "Download new game" (against `quarlen insert`) and "Fill
// in the game" (against `quarlen fill`), each zip judged file by file
// against the native program's tree; for each step the longest task of
// the page's main thread, what the status line said meanwhile, and the
// memory of the browser's processes. Run by hand and briefly in CI; it
// passes or fails nothing but a zip that differs from the native tree.
// With QUARLEN_BENCH_PROFILE=1 it also prints what each main-thread task
// over 50 ms was made of, step by step (as bench.js does).
//
//   node tests/web/bench_game.js [SCRIPTS]     (default 200)
// with build/ (native), build-wasm/ (the page) and build-bench/ (make_game:
// cmake --preset bench && cmake --build --preset bench --target make_game).
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const fflate = require('fflate');
const { launch, siteDir, downloadsTo } = require('./browser.js');
const { treeOf } = require('./scripts.js');
const { must, timeNative, browserMemory, memoryPeak, browserVersion, profiler } = require('./bench.js');

const root = path.resolve(__dirname, '..', '..');
const benchBuild = process.env.QUARLEN_BENCH_BUILD || path.join(root, 'build-bench');
const scripts = Number(process.argv[2] || 200);
const MiB = 1024 * 1024;
const long = { timeout: 600000 };

// Runs in the page before its own scripts: no directory picker (the
// folder input chooses the folders), the long tasks, and benchTimes: when
// a step started (a folder chosen, a button pressed), when the list of
// scripts was shown (`list`), when the first script was open in it
// (`first`, its button marked current), every time the list was drawn
// (`renders`), when a download's bytes were ready (`blob`), and what the
// status line said meanwhile (`statuses`).
function setup(count) {
  Object.defineProperty(window, 'showDirectoryPicker', { value: undefined, configurable: true });
  window.longTasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.longTasks.push(e.duration);
  }).observe({ type: 'longtask' });
  const b = (window.benchTimes = { statuses: [], renders: [] });
  const start = () => {
    b.start = performance.now();
    b.list = b.first = b.blob = undefined;
    b.statuses = [];
    b.renders = [];
    b.calls = {};
  };
  document.addEventListener('change', (e) => { if (e.target.type === 'file') start(); }, true);
  document.addEventListener('click', (e) => { if (e.target.closest && e.target.closest('button')) start(); }, true);
  const createObjectURL = URL.createObjectURL;
  URL.createObjectURL = (x) => { b.blob = performance.now(); return createObjectURL.call(URL, x); };
  document.addEventListener('DOMContentLoaded', () => {
    // The page's own start: from the navigation to the page ready (its
    // Worker started and the module in it compiled).
    new MutationObserver(() => {
      if (document.body.dataset.ready === 'true' && window.pageReady === undefined) window.pageReady = performance.now();
    }).observe(document.body, { attributes: true, attributeFilter: ['data-ready'] });
    const list = document.getElementById('game-scripts');
    new MutationObserver(() => {
      if (b.start === undefined) return;
      const now = performance.now();
      b.renders.push(now);
      const current = list.querySelector('[aria-current="true"]');
      if (b.list === undefined && list.children.length === count && !current) b.list = now;
      if (b.list !== undefined && b.first === undefined && current) b.first = now;
    }).observe(list, { childList: true, subtree: true, attributes: true, attributeFilter: ['aria-current'] });
    const status = document.getElementById('status');
    new MutationObserver(() => {
      b.statuses.push([Math.round(performance.now() - b.start), status.textContent]);
    }).observe(status, { childList: true, characterData: true, subtree: true });
  });
}

// A zip's files under its folder `folder`: path -> bytes.
function unzipped(zip, folder) {
  const files = {};
  for (const [p, bytes] of Object.entries(fflate.unzipSync(new Uint8Array(zip)))) {
    if (!p.startsWith(`${folder}/`)) throw new Error(`${p} lies outside ${folder}/`);
    files[p.slice(folder.length + 1)] = Buffer.from(bytes);
  }
  return files;
}

// Throws unless the trees (path -> bytes) hold the same files, byte for
// byte, naming the first difference.
function sameTrees(got, want, what) {
  const a = Object.keys(got).sort(), b = Object.keys(want).sort();
  if (a.join('\n') !== b.join('\n')) throw new Error(`${what}: ${a.length} files against the native ${b.length}`);
  for (const p of b) if (!got[p].equals(want[p])) throw new Error(`${what}: ${p} differs from the native file`);
}

const treeBytes = (tree) => Object.values(tree).reduce((n, b) => n + b.length, 0);

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quarlen-web-bench-game-'));
  const at = (name) => path.join(work, name);
  const quarlen = path.join(process.env.QUARLEN_NATIVE_BUILD || path.join(root, 'build'), 'quarlen');

  // The game, and its translations: quarlen extract's files, every other
  // one (in the order of their paths) then with every entry translated.
  must(path.join(benchBuild, 'bench', 'make_game'), [at('game'), '--translated', at('full'), '--scripts', String(scripts)]);
  must(quarlen, ['extract', at('game'), at('game_en')]);
  const full = treeOf(at('full'));
  Object.keys(full).sort().forEach((p, k) => { if (k % 2 === 0) fs.writeFileSync(path.join(at('game_en'), p), full[p]); });
  fs.rmSync(at('full'), { recursive: true });
  const translations = treeOf(at('game_en'));
  const gameSize = treeBytes(treeOf(at('game')));

  // The native times, with the processors (the program's default) and one job.
  const native = {};
  const fresh = (dir, from) => () => {
    fs.rmSync(at(dir), { recursive: true, force: true });
    if (from) fs.cpSync(at(from), at(dir), { recursive: true });
  };
  for (const jobs of [[], ['--jobs', '1']]) {
    const key = jobs.length ? 'one' : 'all';
    native[key] = {
      // What the page runs on opening, over files that match their scripts.
      extract: timeNative('quarlen', ['extract', ...jobs, at('game'), at('game_en')]),
      check: timeNative('quarlen', ['check', ...jobs, at('game'), at('game_en')]),
      insert: timeNative('quarlen', ['insert', ...jobs, at('game'), at('game_en'), at('new')], fresh('new')),
      fill: timeNative('quarlen', ['fill', ...jobs, at('game'), at('filled')], fresh('filled', 'game_en')),
    };
  }
  const newGame = treeOf(at('new'));
  const filled = treeOf(at('filled'));
  sameTrees(treeOf(at('game_en')), translations, 'the translations after the native runs');

  const browser = await launch();
  const pid = browser.process().pid;
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 900 });
  await page.evaluateOnNewDocument(setup, scripts);
  const downloaded = await downloadsTo(page, work);
  await page.goto(`file://${siteDir()}/index.html`);
  await page.waitForSelector('body[data-ready="true"]');
  const pageStart = await page.evaluate(() => window.pageReady);
  // Its parts: the page's scripts read and run until the Worker is made,
  // the Worker's start and the module's compilation, the rest.
  const startParts = await page.evaluate(() => ['quarlen-worker-started', 'quarlen-worker-ready']
    .map((name) => performance.getEntriesByName(name)[0].startTime));
  // The Worker's calls of each step and their times (game.js calls
  // through quarlenEditor.call each time).
  await page.evaluate(() => {
    const editor = window.quarlenEditor, call = editor.call;
    editor.call = async (op, ...rest) => {
      const t0 = performance.now();
      try { return await call(op, ...rest); } finally {
        const b = window.benchTimes;
        b.calls = b.calls || {};
        b.calls[op] = (b.calls[op] || 0) + performance.now() - t0;
      }
    };
  });

  // With QUARLEN_BENCH_PROFILE, what made each long task, step by step.
  const profile = process.env.QUARLEN_BENCH_PROFILE ? await profiler(page) : null;
  // The longest main-thread task since the last call, in ms (0: none over
  // 50 ms); `step` names it where the profile is printed.
  const longest = async (step) => {
    if (profile) {
      console.error(`${step}:`);
      await profile();
    }
    return page.evaluate(() => {
      const l = Math.max(0, ...window.longTasks);
      window.longTasks = [];
      return l;
    });
  };
  const times = () => page.evaluate(() => window.benchTimes);
  const choose = async (button, dir) => {
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click(button)]);
    await chooser.accept([dir]);
  };
  const steps = {};
  const memory = { empty: browserMemory(pid) };
  const settled = () => new Promise((r) => setTimeout(r, 300));

  // Opening: the game's folder, to its list and its first script; then
  // its translations' folder, the same.
  let peak = memoryPeak(pid);
  await longest('before opening');
  for (const [step, button, dir] of [['open game', '#open-game-button', 'game'],
    ['open translations', '#open-translations-button', 'game_en']]) {
    await choose(button, at(dir));
    await page.waitForFunction(() => window.benchTimes.first !== undefined, long);
    await page.waitForSelector('body[data-work]', long);
    await settled();
    const b = await times();
    steps[step] = { list: b.list - b.start, first: b.first - b.start, statuses: b.statuses, task: await longest(step), calls: b.calls };
  }
  memory.openPeak = peak();
  memory.opened = browserMemory(pid);
  const log = await page.$eval('#game-log', (e) => e.textContent);
  const lines = log.split('\n').filter((l) => l !== '');

  // A button pressed until its download's bytes are ready, and the zip
  // downloaded judged against the native tree.
  peak = memoryPeak(pid);
  const zipStep = async (step, button, zip, want) => {
    await page.click(button);
    const bytes = await downloaded(zip, 600000);
    const b = await times();
    steps[step] = { end: b.blob - b.start, statuses: b.statuses, task: await longest(step), zip: bytes.length, calls: b.calls };
    sameTrees(unzipped(bytes, zip.replace(/\.zip$/, '')), want, step);
  };
  await zipStep('save translations', '#save-translations', 'game_en.zip', translations);
  await zipStep('download new game', '#download-game', 'game_new.zip', newGame);
  // Filling: to the list drawn the last time, its first script open again.
  await page.click('#fill-game');
  await page.waitForFunction(() => / filled|nothing to fill/.test(document.querySelector('#game-log').textContent), long);
  await page.waitForFunction(() => document.querySelector('#game-scripts [aria-current="true"]'), long);
  await new Promise((r) => setTimeout(r, 1000));
  let b = await times();
  steps.fill = { end: b.renders[b.renders.length - 1] - b.start, statuses: b.statuses, task: await longest('fill'), calls: b.calls };
  const fillLine = (await page.$eval('#game-log', (e) => e.textContent)).split('\n')
    .find((l) => / filled|nothing to fill/.test(l));
  memory.workPeak = peak();
  await zipStep('save translations, filled', '#save-translations', 'game_en.zip', filled);
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });

  const f = (x) => `${Math.round(x)} ms`;
  const task = (x) => (x ? `${Math.round(x)} ms` : 'none over 50 ms');
  const ratio = (x, y) => `${(x / y).toFixed(2)} ×`;
  // What the status line said: its first and last texts, and how many
  // in all.
  const shown = (s) => {
    const texts = [...new Set(s.statuses.map(([, text]) => text))];
    if (texts.length <= 2) return texts.length ? texts.map((t) => `“${t}”`).join(', ') : 'nothing';
    return `“${texts[0]}” … “${texts[texts.length - 1]}” (${texts.length} texts)`;
  };
  const n = native.all, one = native.one;
  const openBoth = steps['open game'].first + steps['open translations'].first;
  console.log(`A game of ${scripts} scripts, ${(gameSize / MiB).toFixed(1)} MiB, translations ${(treeBytes(translations) / MiB).toFixed(1)} MiB` +
    ` (every other script translated); native medians of 5 runs, the page one run; Chromium ${await browserVersion()};` +
    ` ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`);
  console.log(`The page's last lines on opening: ${lines.slice(-1)[0]}`);
  console.log(`Filled: ${fillLine}`);
  console.log('');
  console.log('| step | page | native, the processors / one job | ratio (target) | longest task (≤ 50 ms) | status line meanwhile |');
  console.log('|---|---|---|---|---|---|');
  const o = steps['open game'], t = steps['open translations'];
  console.log(`| open game: list / first script | ${f(o.list)} / ${f(o.first)} | | | ${task(o.task)} | ${shown(o)} |`);
  console.log(`| open translations: list / first script | ${f(t.list)} / ${f(t.first)} | \`quarlen check\` ${f(n.check)} / ${f(one.check)} | ${ratio(t.first, n.check)} / ${ratio(t.first, one.check)} (≤ 2) | ${task(t.task)} | ${shown(t)} |`);
  const both = (x) => x.extract + x.check;
  console.log(`| open translations, to the first script, against what it runs | ${f(t.first)} | \`quarlen extract\` + \`check\` ${f(both(n))} / ${f(both(one))} | ${ratio(t.first, both(n))} / ${ratio(t.first, both(one))} | | |`);
  console.log(`| both openings, to the first script | ${f(openBoth)} | \`quarlen check\` ${f(n.check)} / ${f(one.check)} | ${ratio(openBoth, n.check)} / ${ratio(openBoth, one.check)} | | |`);
  console.log(`| the page's start: its scripts to the Worker made / the Worker started and the module compiled / the rest | ${f(startParts[0])} / ${f(startParts[1] - startParts[0])} / ${f(pageStart - startParts[1])} | | | | |`);
  console.log(`| the page's start (navigation to ready), then both openings | ${f(pageStart)} + ${f(openBoth)} = ${f(pageStart + openBoth)} | \`quarlen check\` ${f(n.check)} / ${f(one.check)} | ${ratio(pageStart + openBoth, n.check)} / ${ratio(pageStart + openBoth, one.check)} (≤ 2 on one job) | | |`);
  for (const [step, against] of [['save translations', null], ['download new game', ['insert', n.insert, one.insert]],
    ['fill', ['fill', n.fill, one.fill]], ['save translations, filled', null]]) {
    const s = steps[step];
    const cmp = against ? `\`quarlen ${against[0]}\` ${f(against[1])} / ${f(against[2])}` : '';
    const r = against ? `${ratio(s.end, against[1])} / ${ratio(s.end, against[2])}${step === 'download new game' ? ' (≤ 2)' : ''}` : '';
    const size = s.zip ? `, zip ${(s.zip / MiB).toFixed(1)} MiB, the native files byte for byte` : '';
    console.log(`| ${step} | ${f(s.end)}${size} | ${cmp} | ${r} | ${task(s.task)} | ${shown(s)} |`);
  }
  console.log('');
  console.log('| step | the Worker\'s calls, ms in all (from the page\'s call to its answer) |');
  console.log('|---|---|');
  for (const [step, s] of Object.entries(steps)) {
    console.log(`| ${step} | ${Object.entries(s.calls).map(([op, t]) => `${op} ${Math.round(t)}`).join(', ')} |`);
  }
  console.log('');
  const m = (x) => `${Math.round(x / MiB)} MiB`;
  console.log('| memory of the browser\'s processes, PSS summed | |');
  console.log('|---|---|');
  console.log(`| empty | ${m(memory.empty)} |`);
  console.log(`| opening, at its peak | ${m(memory.openPeak)} |`);
  console.log(`| open | ${m(memory.opened)} |`);
  console.log(`| saving, inserting, filling, at the peak | ${m(memory.workPeak)} |`);
}

main().catch((e) => { console.error(e); process.exit(1); });
