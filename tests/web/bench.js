// The page's speed and memory in the browser against the native programs:
// opening a dialogue script until its first rows show (against
// quarlen-extract on it), every entry reached, scrolling it (frame times),
// a keystroke's byte count, a search, inserting it with every entry
// translated (against quarlen-insert), saving and restoring the work; for
// each step the longest task of the page's main thread (long-task
// entries, in Chromium) and the memory the browser's processes hold (the
// sum of their PSS, /proc/PID/smaps_rollup). Run by hand and briefly in
// CI; it passes or fails nothing. With QUARLEN_BENCH_PROFILE=1 it also
// prints what each main-thread task over 50 ms was made of (Chromium's
// trace).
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
const MiB = 1024 * 1024;
const long = { timeout: 600000 };

const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
const quantile = (a, q) => { const s = [...a].sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.floor(q * s.length))]; };

// Runs a program with its console on the null device, as a translator's
// console costs nothing that belongs to the work.
function must(program, args) {
  const r = spawnSync(program, args, { stdio: 'ignore' });
  if (r.status !== 0) throw new Error(`${program} ${args.join(' ')}: exit status ${r.status}`);
}

// The median wall time of a native run, in ms; `before` (untimed) runs
// ahead of each, to give it its folders afresh.
function timeNative(program, args, before = () => {}) {
  const times = [];
  for (let k = 0; k < runs; ++k) {
    before();
    const t0 = process.hrtime.bigint();
    must(path.join(nativeBuild, program), args);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return median(times);
}

// The process `pid` and all it started, by /proc's parent links.
function processTree(pid) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8'); } catch (_) { continue; }
    const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(name));
  }
  const all = [];
  for (const todo = [pid]; todo.length;) {
    const p = todo.pop();
    all.push(p);
    todo.push(...(children.get(p) || []));
  }
  return all;
}

// The memory the browser's processes hold now, in bytes: their PSS
// summed (shared pages counted once over all of them).
function browserMemory(pid) {
  let kib = 0;
  for (const p of processTree(pid)) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'));
      if (m) kib += Number(m[1]);
    } catch (_) { /* gone meanwhile */ }
  }
  return kib * 1024;
}

// Samples browserMemory every 300 ms until stop(), which gives the peak
// (a sample takes some milliseconds of the kernel's time per process).
function memoryPeak(pid) {
  let peak = browserMemory(pid);
  const timer = setInterval(() => { peak = Math.max(peak, browserMemory(pid)); }, 300);
  return () => { clearInterval(timer); return Math.max(peak, browserMemory(pid)); };
}

// What the benchmark is at, on stderr, with QUARLEN_BENCH_STEPS.
const step = (what) => { if (process.env.QUARLEN_BENCH_STEPS) console.error(`${new Date().toISOString()} ${what}`); };

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quarlen-web-bench-'));
  const script = path.join(work, 'dialogue.s');
  const extracted = path.join(work, 'dialogue.txt');
  const edited = path.join(work, 'dialogue_en.txt');
  must(path.join(benchBuild, 'bench', 'make_bench_files'), ['script', String(mib), script]);
  const scriptSize = fs.statSync(script).size;
  const extractMs = timeNative('quarlen-extract', [script, extracted]);
  must(path.join(benchBuild, 'bench', 'make_edited_translation'), [script, extracted, edited]);
  const insertMs = timeNative('quarlen-insert', [script, edited, path.join(work, 'new.s')]);
  const editedSize = fs.statSync(edited).size;

  const browser = await launch();
  const pid = browser.process().pid;
  const page = await browser.newPage();
  // Loaded anew with what was typed not saved, the page asks first: yes.
  page.on('dialog', (d) => d.accept());
  await page.setViewport({ width: 1200, height: 900 });
  // The files may be larger than the page opens (the 64 MiB script by its
  // header's bytes, the translation of every entry of a 16 MiB script over
  // 32 MiB): the benchmark lets them in, to measure the page on them.
  await page.evaluateOnNewDocument((sizes) => {
    window.quarlenLimits = { script: Math.max(64 * 1024 * 1024, sizes[0]),
                             translation: Math.max(32 * 1024 * 1024, sizes[1]) };
    window.longTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.longTasks.push(e.duration);
    }).observe({ type: 'longtask' });
  }, [scriptSize, editedSize]);
  const downloaded = await downloadsTo(page, work);
  const url = `file://${siteDir()}/index.html`;
  const choose = async (button, file) => {
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click(button)]);
    await chooser.accept([file]);
  };
  const load = async () => {
    await page.goto(url);
    await page.waitForSelector('body[data-ready="true"]');
  };
  // With QUARLEN_BENCH_PROFILE, what made each long task, at each step.
  const profile = process.env.QUARLEN_BENCH_PROFILE ? await profiler(page) : null;
  // The longest main-thread task since the last call, in ms (0: none over
  // 50 ms).
  const longest = async () => {
    if (profile) await profile();
    return page.evaluate(() => {
      const l = Math.max(0, ...window.longTasks);
      window.longTasks = [];
      return l;
    });
  };
  const tasks = {};
  const memory = {};
  let freshHeap = 0;  // the page's JavaScript heap, every entry translated
  const firstRows = () => page.waitForFunction(() => window.quarlenTimes.firstRows !== undefined, long);
  // Opened: the focus in a field, which the page gives it once the script
  // is open and its kept work offered.
  const opened = () => page.waitForFunction(() => document.activeElement && document.activeElement.closest('.row'), long);

  step('Opening');
  // Opening: from the file chosen to the first rows painted; the page is
  // loaded anew each time, and its saved work is not offered (a new profile
  // would be slower to start than the page is to open).
  const openMs = [];
  const openTasks = [];
  let entries = 0;
  await load();
  memory.empty = browserMemory(pid);
  for (let k = 0; k < runs; ++k) {
    if (k > 0) await load();
    await longest();
    const peak = memoryPeak(pid);
    await choose('#open-script-button', script);
    await firstRows();
    await opened();
    // The memory of a tab that opened the script once: the pages loaded
    // after it leave the memory of the ones before to be given back
    // later, which would count here.
    if (k === 0) {
      await new Promise((r) => setTimeout(r, 1000));
      memory.openPeak = peak();
      memory.opened = browserMemory(pid);
    } else {
      peak();
    }
    openMs.push(await page.evaluate(() => quarlenTimes.firstRows - quarlenTimes.chosen));
    openTasks.push(await longest());
    if (process.env.QUARLEN_BENCH_STEPS) {
      console.log(await page.evaluate(() => [quarlenTimes.read - quarlenTimes.chosen,
        quarlenTimes.opened - quarlenTimes.read, quarlenTimes.firstRows - quarlenTimes.opened]));
    }
    entries = await page.$eval('#status', (s) => Number(/([0-9]+) entries/.exec(s.textContent)[1]));
  }
  tasks.open = Math.max(...openTasks);

  step('Every entry reached');
  // Every entry reached: the list scrolled to its end shows the last
  // entry, and Ctrl+End focuses its field.
  await page.$eval('#list', (l) => { l.scrollTop = l.scrollHeight; });
  const lastInSight = await page.waitForFunction((last) => {
    const row = document.querySelector(`.row[data-entry="${last}"]`);
    if (!row) return false;
    const box = row.getBoundingClientRect(), list = document.getElementById('list').getBoundingClientRect();
    return box.top >= list.top - 0.5 && box.bottom <= list.bottom + 0.5;
  }, { timeout: 10000 }, entries - 1).then(() => true, () => false);
  await page.$eval('#list', (l) => { l.scrollTop = 0; });
  await page.waitForSelector('.row[data-entry="0"] .text-field');
  await page.focus('.row[data-entry="0"] .text-field');
  await page.keyboard.down('Control');
  await page.keyboard.press('End');
  await page.keyboard.up('Control');
  const lastByKeys = await page.evaluate((last) => {
    const row = document.activeElement.closest('.row');
    return row !== null && Number(row.dataset.entry) === last;
  }, entries - 1);
  await page.keyboard.down('Control');
  await page.keyboard.press('Home');
  await page.keyboard.up('Control');

  step('Scrolling');
  // Scrolling: 300 frames, 450 px each, from the top; the frame intervals
  // as requestAnimationFrame sees them, and the list's own work per frame.
  const scroll = await page.evaluate(() => new Promise((resolve) => {
    const list = document.getElementById('list');
    list.scrollTop = 0;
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

  step('A keystroke');
  // A keystroke: from the input event to the count shown, 30 times.
  await page.evaluate(() => document.activeElement.blur());
  await page.$eval('#list', (l) => { l.scrollTop = l.scrollHeight / 2; });
  await page.waitForFunction(() => document.querySelectorAll('.row .text-field').length > 6);
  const keyMs = [];
  const field = await page.$('.row:nth-child(6) .text-field');
  await field.click();
  await longest();
  for (let k = 0; k < 30; ++k) {
    await page.keyboard.type('a');
    await page.waitForFunction((v) => quarlenTimes.measuredValue === v,
      {}, await field.evaluate((f) => f.value));
    keyMs.push(await page.evaluate(() => quarlenTimes.measured - quarlenTimes.input));
  }
  tasks.typing = await longest();

  step('A search among');
  // A search among all texts: typed, then its rows shown.
  await page.evaluate(() => { delete quarlenTimes.view; });
  await page.focus('#search');
  await page.keyboard.type('zq');
  // (quarlenTimes.view is the view shown; a page before it had none.)
  await page.waitForFunction(() => quarlenTimes.view !== undefined, { timeout: 60000 }).catch(() => {});
  await new Promise((r) => setTimeout(r, 200));
  tasks.search = await longest();
  await page.$eval('#search', (s) => { s.value = ''; s.dispatchEvent(new Event('input')); });

  step('Insertion with every');
  // Insertion with every entry translated: from the click to the download.
  await load();
  await choose('#open-script-button', script);
  await firstRows();
  await opened();
  // The keystrokes above are kept work, which is offered back: put away.
  if (await page.$('#restore:not([hidden])')) {
    await page.click('#restore-no');
    await page.waitForSelector('#restore', { hidden: true });
  }
  await longest();
  let peak = memoryPeak(pid);
  await choose('#open-translation-button', edited);
  await page.waitForFunction((n) => document.querySelector('#progress').value === n, long, entries);
  await page.waitForFunction(() => /translations read$/.test(document.querySelector('#status').textContent), long);
  tasks.readTranslation = await longest();
  memory.translatedPeak = peak();
  memory.translated = browserMemory(pid);
  const pageInsertMs = [];
  const insertTasks = [];
  for (let k = 0; k < runs; ++k) {
    await page.evaluate(() => { delete quarlenTimes.insertEnd; });
    await page.click('#download-script');
    await page.waitForFunction(() => quarlenTimes.insertEnd !== undefined, long);
    pageInsertMs.push(await page.evaluate(() => quarlenTimes.insertEnd - quarlenTimes.insertStart));
    const got = await downloaded('dialogue_new.s', 600000);
    if (k === 0 && !got.equals(fs.readFileSync(path.join(work, 'new.s')))) {
      throw new Error('the page made another script than quarlen-insert');
    }
    insertTasks.push(await longest());
  }
  tasks.insert = Math.max(...insertTasks);

  step('Saving the translation');
  // Saving the translation file (the text format): click to download.
  const savePeak = memoryPeak(pid);
  const saveStart = Date.now();
  await page.click('#save-translation');
  const saved = await downloaded('dialogue.txt', 600000);
  const saveMs = Date.now() - saveStart;
  memory.savedPeak = savePeak();
  if (saved.length === 0) throw new Error('the page saved an empty file');
  tasks.save = await longest();

  step('Restoring the kept');
  // Restoring the kept work of every entry: a file only read is not kept
  // work, so the store is given every text as the page keeps typed work
  // (on a script opened alone); then the page loaded anew, the script
  // opened, and Restore to the fields filled.
  await page.evaluate(async () => {
    const key = window.quarlenTimes.workKey;
    const fields = JSON.parse(new TextDecoder().decode((await window.quarlenEditor.compose('json')).bytes));
    await new Promise((resolve, reject) => {
      const req = indexedDB.open('quarlen', 1);
      req.onsuccess = () => {
        const tx = req.result.transaction(['scripts', 'entries'], 'readwrite');
        const entries = tx.objectStore('entries');
        let n = 0;
        fields.forEach((f, index) => {
          if (f.message === f.source) return;
          entries.put({ hash: key, index, text: f.message, name: null, base: { text: null, name: null } });
          ++n;
        });
        tx.objectStore('scripts').put({ hash: key, savedAt: Date.now(), at: Date.now(), name: 'dialogue.s', translated: n });
        tx.oncomplete = () => { req.result.close(); resolve(); };
        tx.onerror = () => reject(tx.error);
      };
    });
  });
  await load();
  await choose('#open-script-button', script);
  await page.waitForSelector('#restore:not([hidden])', long);
  await longest();
  peak = memoryPeak(pid);
  const restoreStart = Date.now();
  await page.click('#restore-yes');
  await page.waitForFunction(() => window.quarlenTimes.restored !== undefined, long);
  const restoreMs = Date.now() - restoreStart;
  tasks.restore = await longest();
  memory.restoredPeak = peak();
  await browser.close();

  step('Memory of a browser');
  // The memory of every entry translated, in a browser that has done
  // nothing else: the tab above was loaded anew many times, and what its
  // earlier pages held (a module's memory each) is given back only later.
  {
    const fresh = await launch();
    const freshPid = fresh.process().pid;
    const tab = await fresh.newPage();
    await tab.evaluateOnNewDocument((sizes) => {
      window.quarlenLimits = { script: sizes[0], translation: sizes[1] };
    }, [Math.max(64 * MiB, scriptSize), Math.max(32 * MiB, editedSize)]);
    await tab.goto(url);
    await tab.waitForSelector('body[data-ready="true"]');
    await new Promise((r) => setTimeout(r, 1000));
    const empty = browserMemory(freshPid);
    const pick = async (button, file) => {
      const [chooser] = await Promise.all([tab.waitForFileChooser(), tab.click(button)]);
      await chooser.accept([file]);
    };
    await pick('#open-script-button', script);
    await tab.waitForFunction(() => document.activeElement && document.activeElement.closest('.row'), long);
    const freshPeak = memoryPeak(freshPid);
    await pick('#open-translation-button', edited);
    await tab.waitForFunction(() => /translations read$/.test(document.querySelector('#status').textContent), long);
    await new Promise((r) => setTimeout(r, 1000));
    const heap = async () => (await tab.metrics()).JSHeapUsedSize;
    memory.freshTranslatedPeak = memory.empty + freshPeak() - empty;
    memory.freshTranslated = memory.empty + browserMemory(freshPid) - empty;
    freshHeap = await heap();
    await fresh.close();
  }
  fs.rmSync(work, { recursive: true, force: true });

  const open = median(openMs), ins = median(pageInsertMs);
  const under = scroll.intervals.filter((t) => t < 16.7 + 1.5).length / scroll.intervals.length;
  const f = (x) => x.toFixed(1);
  const ms = (x) => (x ? `${Math.round(x)} ms` : 'none over 50 ms');
  // The memory beyond the empty page's, as a multiple of the script's size.
  const m = (x) => (x === memory.empty ? `${Math.round(x / MiB)} MiB`
    : `${Math.round(x / MiB)} MiB, ${Math.round((x - memory.empty) / MiB)} MiB beyond the empty page (${((x - memory.empty) / scriptSize).toFixed(1)} ×)`);
  console.log(`Dialogue script of ${mib} MiB, ${entries} entries; medians of ${runs} runs; Chromium ${await browserVersion()}; load ${os.loadavg()[0].toFixed(1)}`);
  console.log('');
  console.log('| measure | page | native | ratio (target) |');
  console.log('|---|---|---|---|');
  console.log(`| open, file chosen to first rows shown | ${f(open)} ms | quarlen-extract ${f(extractMs)} ms | ${(open / extractMs).toFixed(2)} × (≤ 2) |`);
  console.log(`| insert, every entry translated | ${f(ins)} ms | quarlen-insert ${f(insertMs)} ms | ${(ins / insertMs).toFixed(2)} × (≤ 2) |`);
  console.log(`| every entry reached | last row in sight at the bottom: ${lastInSight ? 'yes' : 'NO'}; Ctrl+End to the last field: ${lastByKeys ? 'yes' : 'NO'} | | |`);
  console.log(`| scrolling, 300 frames of 450 px | ${(100 * under).toFixed(0)} % of frames under 16.7 ms; interval median ${f(median(scroll.intervals))} ms, 95th ${f(quantile(scroll.intervals, 0.95))} ms; the list's work per frame median ${f(median(scroll.renders))} ms, max ${f(Math.max(...scroll.renders))} ms | | (most under 16 ms) |`);
  console.log(`| keystroke to byte count shown | median ${f(median(keyMs))} ms, max ${f(Math.max(...keyMs))} ms | | (within one frame, 16.7 ms) |`);
  console.log(`| saving the translation file, every entry translated | ${saveMs} ms | | |`);
  console.log(`| restoring the kept work of every entry | ${restoreMs} ms | | |`);
  console.log('');
  console.log('| longest main-thread task (target ≤ 50 ms) | |');
  console.log('|---|---|');
  for (const [step, l] of Object.entries(tasks)) console.log(`| ${step} | ${ms(l)} |`);
  console.log('');
  console.log(`| memory of the browser's processes, PSS summed (target: ≤ 6 × the script's ${f(scriptSize / MiB)} MiB beyond the empty page) | |`);
  console.log('|---|---|');
  for (const [step, x] of Object.entries(memory)) console.log(`| ${step} | ${m(x)} |`);
  console.log(`| the page's JavaScript heap in freshTranslated | ${Math.round(freshHeap / MiB)} MiB |`);
}

// Traces the page in Chromium and samples its scripts; the function
// returned prints, for each task of the page's main thread over 50 ms since
// the last call, what took its time: the longest kinds of event inside it
// (garbage collection, layout...) and the functions its samples were in
// (with what they called), and starts afresh.
async function profiler(page) {
  const categories = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8'];
  const cdp = await page.target().createCDPSession();
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
  const start = async () => {
    await page.tracing.start({ categories });
    await cdp.send('Profiler.start');
  };
  await start();
  return async () => {
    const { profile } = await cdp.send('Profiler.stop');
    const events = JSON.parse(Buffer.from(await page.tracing.stop()).toString()).traceEvents;
    // The page's main thread: the renderer's that called most functions.
    const calls = new Map();
    for (const e of events) if (e.name === 'FunctionCall') calls.set(`${e.pid}:${e.tid}`, (calls.get(`${e.pid}:${e.tid}`) || 0) + 1);
    const main = [...calls].sort((x, y) => y[1] - x[1])[0];
    const mine = events.filter((e) => main && `${e.pid}:${e.tid}` === main[0] && e.ph === 'X');
    // The samples: when, and the functions on the stack.
    const parent = new Map(), byId = new Map();
    for (const n of profile.nodes) {
      byId.set(n.id, n);
      for (const c of n.children || []) parent.set(c, n.id);
    }
    const when = [];
    for (let k = 0, t = profile.startTime; k < profile.samples.length; ++k) when.push((t += profile.timeDeltas[k]));
    const stackOf = (k) => {
      const names = new Set();
      for (let id = profile.samples[k]; id !== undefined; id = parent.get(id)) {
        const f = byId.get(id).callFrame;
        if (f.functionName === '(root)') break;
        names.add(`${f.functionName || '(anonymous)'} ${path.basename(f.url)}:${f.lineNumber + 1}`);
      }
      return names;
    };
    const top = (sums, n) => [...sums].sort((x, y) => y[1] - x[1]).slice(0, n).map(([name, t]) => `${name} ${t.toFixed(0)}`).join('; ');
    for (const task of mine.filter((e) => e.name === 'RunTask' && e.dur > 50000)) {
      const kinds = new Map();
      for (const e of mine) {
        if (e === task || e.ts < task.ts || e.ts + e.dur > task.ts + task.dur || e.dur < 1000) continue;
        if (e.name.startsWith('V8.GC_')) continue;
        kinds.set(e.name, (kinds.get(e.name) || 0) + e.dur / 1000);
      }
      const functions = new Map();
      for (let k = 1; k < when.length; ++k) {
        if (when[k] < task.ts || when[k] > task.ts + task.dur) continue;
        for (const name of stackOf(k)) functions.set(name, (functions.get(name) || 0) + (when[k] - when[k - 1]) / 1000);
      }
      console.error(`  task of ${(task.dur / 1000).toFixed(0)} ms: ${top(kinds, 6)}\n    ${top(functions, 12)}`);
    }
    await start();
  };
}

async function browserVersion() {
  const r = spawnSync(require('./browser.js').chromiumPath(), ['--version']);
  return String(r.stdout).trim().replace(/^Chromium /, '').split(' ')[0];
}

// tests/web/bench_game.js measures a whole game with the same means.
module.exports = { median, must, timeNative, browserMemory, memoryPeak, browserVersion, profiler };

if (require.main === module) main().catch((e) => { console.error(e); process.exit(1); });
