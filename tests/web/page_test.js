// The page in a real browser: Debian's chromium or firefox-esr
// (QUARLEN_BROWSER=firefox), headless, driven by puppeteer-core. The round
// trip of the demo typed into the fields, the budgets, the refused
// download and its links, the saved file that
// quarlen-insert takes, the work kept over a reload, texts that look like
// markup, a hostile translation file, the list that keeps only visible
// rows, both languages, no request beyond the page's own files, and the
// kept work: two tabs of one script, a killed browser, a closed tab, files
// too large, a restore that stopped the page, no long task on restoring.
//
//   node --test tests/web/page_test.js
//   QUARLEN_BROWSER=firefox node --test tests/web/page_test.js
// with the wasm build in build-wasm/ and the native one in build/.
'use strict';

const assert = require('assert');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const test = require('node:test');
const { launch, siteDir, downloadsTo, browserName, recordErrors, choose } = require('./browser.js');
const { randomScript, rng } = require('./scripts.js');

const root = path.resolve(__dirname, '..', '..');
const nativeBuild = process.env.QUARLEN_NATIVE_BUILD || path.join(root, 'build');
const example = (name) => path.join(root, 'examples', name);
const site = siteDir();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quarlen-page-test-'));

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

const firefox = browserName() === 'firefox';

// A page of the site at `url`, which fails the test on a script error and
// records every request it makes.
async function openPage(url, setup) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1200, height: 900 });
  page.requests = [];
  page.on('request', (r) => page.requests.push(r.url()));
  recordErrors(page, { consoleToo: true });
  if (setup) await setup(page);
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
  return page;
}

const fileUrl = () => `file://${site}/index.html`;

// Every request of `page` went to the page's own files (or Blobs it made;
// in Firefox, also the fonts of its own controls, from data: URLs).
function onlyOwnRequests(page, origin) {
  const own = page.requests.filter((u) => u.startsWith(origin) || u.startsWith('blob:') ||
                                          (firefox && u.startsWith('data:font/')));
  assert.deepStrictEqual(page.requests.filter((u) => !own.includes(u)), []);
}

// Opens a script and waits until the page knows whether this tab holds
// its work (the fields take typing) or another one does.
async function openScript(page, ...files) {
  await page.evaluate(() => { delete document.body.dataset.work; });
  await choose(page, 'Open script', ...files);
  await page.waitForFunction((n) => document.querySelectorAll('.row').length >= n, {}, 1);
  await page.waitForSelector('body[data-work]');
}

// The field named `name` (its entry's label, or the label and " name").
async function field(page, name) {
  const f = await page.$(`::-p-aria([name="${name}"][role="textbox"])`);
  assert.ok(f, `a field named "${name}"`);
  return f;
}

async function typeInto(page, name, text) {
  const f = await field(page, name);
  await f.click({ count: 3 });
  await page.keyboard.press('Backspace');
  await f.type(text);
}

// The count shown beside a field once it has caught up with its value.
async function countOf(page, name, want) {
  await page.waitForFunction((n, w) => {
    const f = document.querySelector(`[aria-label="${n}"]`);
    const c = f && f.parentElement.querySelector('.count');
    return c && c.textContent === w;
  }, { timeout: 5000 }, name, want).catch(() => {});
  return page.$eval(`[aria-label="${name}"]`, (f) => {
    const c = f.parentElement.querySelector('.count');
    return { text: c.textContent, over: c.classList.contains('over') };
  });
}

// The marks line of the row of field `name`: characters without a code,
// how far over its room, ...
function marksOf(page, name) {
  return page.$eval(`[aria-label="${name}"]`, (f) => f.closest('.row').querySelector('.marks').textContent);
}

// The translations of examples/demo_en.txt, as a translator types them:
// per label, the text and the name where they differ from the reference.
function demoTranslations() {
  const lines = fs.readFileSync(example('demo_en.txt')).toString('utf16le').split('\r\n');
  const split = (s) => {
    const m = /^(\[[^\]]*\])?(.*)$/s.exec(s);
    return { name: m[1] ? m[1].slice(1, -1) : null, text: m[2] };
  };
  const out = [];
  for (let i = 0; i < lines.length; ++i) {
    const ref = /^●([^●]+)●(.*)$/s.exec(lines[i]);
    if (!ref) continue;
    const edit = /^○([^○]+)○(.*)$/s.exec(lines[i + 1]);
    const a = split(ref[2]), b = split(edit[2]);
    out.push({ label: ref[1], text: b.text !== a.text ? b.text : null,
               name: b.name !== a.name ? b.name : null });
  }
  return out;
}

test('the demo typed in: budgets, a refused download, the new script and the saved file', async () => {
  const page = await openPage(fileUrl());
  const downloads = path.join(work, 'downloads');
  fs.mkdirSync(downloads, { recursive: true });
  const downloaded = await downloadsTo(page, downloads);
  await openScript(page, example('demo.s'));
  for (const name of ['Open translation', 'Save translation', 'Download new script']) {
    assert.ok(await page.$(`::-p-aria(${name})`), `a control named "${name}"`);
  }
  assert.ok(await field(page, '0002 name'));
  assert.deepStrictEqual(await countOf(page, '0001', '20 bytes'), { text: '20 bytes', over: false });

  // Too long for its room: red, and the download is refused with a link.
  await typeInto(page, '0001', 'The sound of rain woke me up.');
  assert.deepStrictEqual(await countOf(page, '0001', '29 / 20 bytes'), { text: '29 / 20 bytes', over: true });
  // How far over, in the words of the inserter's problem below.
  assert.strictEqual(await marksOf(page, '0001'), 'needs 29 bytes where 20 fit (9 too many)');
  assert.strictEqual(await (await field(page, '0001')).evaluate((f) => f.value),
                     'The sound of rain woke me up.', 'nothing typed is cut');
  await (await page.$('::-p-aria(Download new script)')).click();
  await page.waitForSelector('#problems:not([hidden]) a');
  const problems = await page.$$eval('#problem-list li', (l) => l.map((e) => e.textContent));
  assert.deepStrictEqual(problems,
    ['line 4, 0001: the new text in cp932 needs 29 bytes where 20 fit (9 too many)']);
  assert.deepStrictEqual(fs.readdirSync(downloads), []);

  // The rest of the English demo, then the shorter first line.
  for (const { label, text, name } of demoTranslations()) {
    if (name !== null) await typeInto(page, `${label} name`, name);
    if (text !== null && label !== '0001') await typeInto(page, label, text);
  }
  await typeInto(page, '0001', 'The rain woke me.');
  assert.deepStrictEqual(await countOf(page, '0001', '17 / 20 bytes'), { text: '17 / 20 bytes', over: false });
  assert.deepStrictEqual(await countOf(page, '0002 name', '4 / 5 bytes'), { text: '4 / 5 bytes', over: false });
  assert.strictEqual(await marksOf(page, '0001'), '');
  // The problem's link leads to its row.
  await page.click('#problem-list a');
  assert.strictEqual(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), '0001');

  await (await page.$('::-p-aria(Download new script)')).click();
  const script = await downloaded('demo_new.s');
  assert.ok(script.equals(fs.readFileSync(example('demo_en.s'))), 'the new script is demo_en.s');
  assert.strictEqual(await page.$eval('#problems', (p) => p.hidden), true);

  await (await page.$('::-p-aria(Save translation)')).click();
  const saved = await downloaded('demo.txt');
  const savedPath = path.join(work, 'saved.txt');
  fs.writeFileSync(savedPath, saved);
  const out = path.join(work, 'from_saved.s');
  const r = spawnSync(path.join(nativeBuild, 'quarlen-insert'), [example('demo.s'), savedPath, out]);
  assert.strictEqual(r.status, 0, r.stderr.toString());
  assert.ok(fs.readFileSync(out).equals(fs.readFileSync(example('demo_en.s'))));
  assert.match(await page.$eval('#progress-text', (e) => e.textContent), /^8 of 9 translated/);

  // Reloaded, the same script offers the work back.
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  await openScript(page, example('demo.s'));
  await page.waitForSelector('#restore:not([hidden])');
  await (await page.$('::-p-aria(Restore)')).click();
  await page.waitForFunction(() => document.querySelector('[aria-label="0002"]').value !== '');
  assert.strictEqual(await (await field(page, '0002')).evaluate((f) => f.value),
                     "Good morning! You're early again today.");
  assert.strictEqual(await (await field(page, '0002 name')).evaluate((f) => f.value), 'Saki');
  await (await page.$('::-p-aria(Download new script)')).click();
  assert.ok((await downloaded('demo_new.s')).equals(fs.readFileSync(example('demo_en.s'))));
  assert.deepStrictEqual(page.errors, []);
  onlyOwnRequests(page, `file://${site}/`);
  await page.close();
});

test('the demo from its PO, JSON and XLIFF files and a workbook the page saved: the new script, and the file saved in each format', async () => {
  const downloads = path.join(work, 'downloads-formats');
  fs.mkdirSync(downloads, { recursive: true });
  const demoEn = fs.readFileSync(example('demo_en.s'));
  // The workbook opened last is the one the page saved from demo_en.po.
  const source = (format) => (format === 'xlsx' ? path.join(work, 'opened.xlsx') : example(`demo_en.${format}`));
  for (const opened of ['po', 'json', 'xlf', 'xlsx']) {
    const page = await openPage(fileUrl());
    const downloaded = await downloadsTo(page, downloads);
    await openScript(page, example('demo.s'), source(opened));
    await page.waitForFunction(() => /^8 of 9/.test(document.querySelector('#progress-text').textContent));
    assert.strictEqual(await (await field(page, '0002 name')).evaluate((f) => f.value), 'Saki');
    assert.strictEqual(await (await field(page, '0006 name')).evaluate((f) => f.value), 'Saki');
    await (await page.$('::-p-aria(Download new script)')).click();
    assert.ok((await downloaded('demo_new.s')).equals(demoEn), `from demo_en.${opened}: the new script is demo_en.s`);
    for (const format of ['txt', 'po', 'json', 'xlf', 'xlsx']) {
      await page.select('#format', format);
      await (await page.$('::-p-aria(Save translation)')).click();
      const saved = await downloaded(`demo.${format}`);
      const savedPath = path.join(work, `saved.${format}`);
      fs.writeFileSync(savedPath, saved);
      const out = path.join(work, `from_saved_${format}.s`);
      const r = spawnSync(path.join(nativeBuild, 'quarlen-insert'), [example('demo.s'), savedPath, out]);
      assert.strictEqual(r.status, 0, `${opened} saved as ${format}: ${r.stderr}`);
      assert.ok(fs.readFileSync(out).equals(demoEn), `${opened} saved as ${format}`);
      if (format === 'po') {
        // The writer's file filled in, "#:" naming demo.s; demo_en.po has
        // the team's language in its header too, which a save into the PO
        // file opened keeps, as it keeps every other byte of it.
        const team = fs.readFileSync(example('demo_en.po')).toString('utf8');
        const want = opened === 'po' ? team : team.replace('"Language: en\\n"', '"Language: \\n"');
        assert.strictEqual(saved.toString('utf8'), want, `${opened} saved as po`);
      }
      if (format === 'xlf') assert.strictEqual(saved.toString('utf8'), fs.readFileSync(example('demo_en.xlf')).toString('utf8'));
      if (format === 'xlsx') {
        // A zip, and the same bytes from whichever file the fields came.
        assert.strictEqual(saved.subarray(0, 4).toString('latin1'), 'PK\x03\x04');
        if (opened === 'po') fs.writeFileSync(source('xlsx'), saved);
        else assert.ok(saved.equals(fs.readFileSync(source('xlsx'))), `${opened} saved as xlsx`);
      }
    }
    assert.deepStrictEqual(page.errors, []);
    await page.close();
  }
});

// What is typed, field by field, and per format whether the file is saved
// (true) or refused with its problems listed: the text format cannot
// carry a line break; PO gives a record named apart from its speaker's
// other records an entry "LABEL name" of its own.
const savedFileCases = [
  ['two names for one speaker, another renamed, a line break', {
    '0002 name': 'Saki', '0006 name': 'Miki', '0003 name': 'Taku',
    '0002': 'Good morning!', '0008 Cho': 'Just\nwatch',
  }, { txt: false, po: true, json: true, xlf: true, xlsx: true }],
  ['two names for one speaker, another renamed', {
    '0002 name': 'Saki', '0006 name': 'Miki', '0003 name': 'Taku', '0006': 'Shall we?',
  }, { txt: true, po: true, json: true, xlf: true, xlsx: true }],
  ['one name per speaker, a line break', {
    '0002 name': 'Saki', '0006 name': 'Saki', '0003 name': 'Taku', '0007 Cho': 'Lend\nit',
  }, { txt: false, po: true, json: true, xlf: true, xlsx: true }],
  ['one name per speaker', {
    '0002 name': 'Saki', '0006 name': 'Saki', '0003 name': 'Taku', '0001': 'The rain woke me.',
  }, { txt: true, po: true, json: true, xlf: true, xlsx: true }],
];

test('a file the page saves, in any format, gives through quarlen-insert exactly the script it downloads', async () => {
  const downloads = path.join(work, 'downloads-same');
  fs.mkdirSync(downloads, { recursive: true });
  // Each case in a browser of its own, so that no work kept from another
  // comes into its fields.
  for (const [name, typed, saves] of savedFileCases) await withProfile(async (profile) => {
    const b = await launch({ profile });
    try {
      const page = await keepingPage(b);
      const downloaded = await downloadsTo(page, downloads);
      await openScript(page, example('demo.s'));
      for (const [label, value] of Object.entries(typed)) {
        if (value.includes('\n')) {
          // A line break is pasted: Enter goes on to the next entry.
          await page.$eval(`[aria-label="${label}"]`, (f, v) => {
            f.value = v;
            f.dispatchEvent(new Event('input', { bubbles: true }));
          }, value);
        } else {
          await typeInto(page, label, value);
        }
      }
      await (await page.$('::-p-aria(Download new script)')).click();
      const script = await downloaded('demo_new.s');
      for (const value of Object.values(typed)) {
        assert.ok(script.includes(Buffer.from(value)), `${name}: ${JSON.stringify(value)} in the new script`);
      }
      const formats = await page.$$eval('#format option', (l) => l.map((o) => o.value));
      assert.deepStrictEqual(formats.sort(), Object.keys(saves).sort(), `${name}: the formats offered`);
      for (const format of formats) {
        await page.select('#format', format);
        await page.evaluate(() => { document.querySelector('#status').textContent = ''; });
        await (await page.$('::-p-aria(Save translation)')).click();
        if (!saves[format]) {
          await page.waitForFunction(() => /the translation file was not saved$/.test(
            document.querySelector('#problems-title').textContent) && !document.querySelector('#problems').hidden);
          assert.ok((await page.$$('#problem-list li')).length > 0, `${name}, ${format}: its problems`);
          await page.$eval('#problems', (p) => { p.hidden = true; });
          continue;
        }
        const savedPath = path.join(work, `same.${format}`);
        fs.writeFileSync(savedPath, await downloaded(`demo.${format}`));
        assert.strictEqual(await page.$eval('#status', (e) => e.textContent), `demo.${format} saved`);
        const out = path.join(work, `same_${format}.s`);
        const r = spawnSync(path.join(nativeBuild, 'quarlen-insert'), [example('demo.s'), savedPath, out]);
        assert.strictEqual(r.status, 0, `${name}, ${format}: ${r.stderr}`);
        assert.ok(fs.readFileSync(out).equals(script), `${name}, ${format}: quarlen-insert gives the downloaded script`);
      }
      assert.deepStrictEqual(page.errors, [], name);
    } finally {
      await b.close();
    }
  });
});

test('keyboard, filters, the code page, and both files opened together', async () => {
  const page = await openPage(fileUrl());
  await openScript(page, example('demo.s'), example('demo_en.txt'));
  await page.waitForFunction(() => /^8 of 9/.test(document.querySelector('#progress-text').textContent));
  // Alt+N goes to the one untranslated entry.
  await (await field(page, '0001')).focus();
  await page.keyboard.down('Alt');
  await page.keyboard.press('KeyN');
  await page.keyboard.up('Alt');
  assert.strictEqual(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), '0009');
  await page.select('#filter', 'untranslated');
  assert.deepStrictEqual(await page.$$eval('.row .label', (l) => l.map((e) => e.textContent)), ['0009']);
  await page.select('#filter', 'all');
  await page.type('#search', 'umbrella');
  await page.waitForFunction(() => document.querySelectorAll('.row').length === 1);
  assert.strictEqual(await page.$eval('.row .label', (e) => e.textContent), '0003');
  await page.$eval('#search', (e) => { e.value = ''; e.dispatchEvent(new Event('input')); });
  await page.waitForFunction(() => document.querySelectorAll('.row').length === 9);
  // Characters with no code in the chosen code page are marked with their
  // code points: ç has none in either, the em dash none in cp932 only.
  const marksOf = () => page.$eval('[aria-label="0009"]',
    (f) => f.closest('.row').querySelector('.marks').textContent);
  await typeInto(page, '0009', 'Garçon — ok');
  await page.waitForFunction(() => /U\+2014/.test(document.querySelector('[aria-label="0009"]')
    .closest('.row').querySelector('.marks').textContent));
  assert.strictEqual(await marksOf(), "U+00E7 'ç', character 4: no code in cp932 · U+2014 '—', character 8: no code in cp932");
  assert.deepStrictEqual(await countOf(page, '0009', '9 / 37 bytes'), { text: '9 / 37 bytes', over: false });
  await page.select('#codepage', '1');
  await page.waitForFunction(() => /cp936/.test(document.querySelector('[aria-label="0009"]')
    .closest('.row').querySelector('.marks').textContent));
  assert.strictEqual(await marksOf(), "U+00E7 'ç', character 4: no code in cp936");
  assert.deepStrictEqual(await countOf(page, '0009', '11 / 37 bytes'), { text: '11 / 37 bytes', over: false });
  await page.select('#filter', 'problems');
  assert.deepStrictEqual(await page.$$eval('.row .label', (l) => l.map((e) => e.textContent)), ['0009']);
  await page.select('#filter', 'all');
  // A pasted line break stays in the field, is marked, and keeps the
  // translation file from being saved, with a link to its row.
  await page.$eval('[aria-label="0008 Cho"]', (f) => {
    f.value = 'Just\nwatch';
    f.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await page.waitForFunction(() => /a line break/.test(document.querySelector('[aria-label="0008 Cho"]')
    .closest('.row').querySelector('.marks').textContent));
  await (await page.$('::-p-aria(Save translation)')).click();
  await page.waitForSelector('#problems:not([hidden]) a');
  assert.deepStrictEqual(await page.$$eval('#problem-list li', (l) => l.map((e) => e.textContent)),
    ['0008 Cho: the new text holds a line break, which the text format cannot carry: a translation stands on one line']);
  // JSON holds it: no mark, and the file saved goes into a script.
  const downloads = path.join(work, 'downloads-break');
  fs.mkdirSync(downloads, { recursive: true });
  const downloaded = await downloadsTo(page, downloads);
  await typeInto(page, '0009', 'ok');
  await page.select('#format', 'json');
  await page.waitForFunction(() => !/a line break/.test(document.querySelector('[aria-label="0008 Cho"]')
    .closest('.row').querySelector('.marks').textContent));
  await (await page.$('::-p-aria(Save translation)')).click();
  const savedPath = path.join(work, 'with_break.json');
  fs.writeFileSync(savedPath, await downloaded('demo.json'));
  const r = spawnSync(path.join(nativeBuild, 'quarlen-insert'), [example('demo.s'), savedPath, path.join(work, 'with_break.s')]);
  assert.strictEqual(r.status, 0, r.stderr.toString());
  assert.ok(fs.readFileSync(path.join(work, 'with_break.s')).includes(Buffer.from('Just\nwatch')));
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('dropped on the page: the script and its translation file together', async () => {
  const page = await openPage(fileUrl());
  const files = ['demo.s', 'demo_en.txt'].map((name) =>
    ({ name, bytes: fs.readFileSync(example(name)).toString('base64') }));
  await page.evaluate((files) => {
    const dt = new DataTransfer();
    for (const { name, bytes } of files) {
      dt.items.add(new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))], name));
    }
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, files);
  await page.waitForFunction(() => /^8 of 9/.test(document.querySelector('#progress-text').textContent));
  assert.strictEqual(await (await field(page, '0002 name')).evaluate((f) => f.value), 'Saki');
  await page.close();
});

test('the work typed survives a crash of the browser', async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quarlen-chromium-kept-'));
  try {
    const first = await launch({ profile });
    const page = await first.newPage();
    await page.goto(fileUrl());
    await page.waitForSelector('body[data-ready="true"]');
    await openScript(page, example('demo.s'));
    await typeInto(page, '0005 Msg', '(The mail stays read.)');
    await page.waitForFunction(() => window.quarlenTimes.kept !== undefined);
    first.process().kill('SIGKILL');
    await new Promise((r) => first.process().once('exit', r));
    const again = await launch({ profile });
    try {
      const page2 = await again.newPage();
      await page2.goto(fileUrl());
      await page2.waitForSelector('body[data-ready="true"]');
      await openScript(page2, example('demo.s'));
      await page2.waitForSelector('#restore:not([hidden])');
      await (await page2.$('::-p-aria(Restore)')).click();
      await page2.waitForFunction(() => document.querySelector('[aria-label="0005 Msg"]').value !== '');
      assert.strictEqual(await (await field(page2, '0005 Msg')).evaluate((f) => f.value), '(The mail stays read.)');
    } finally {
      await again.close();
    }
  } finally {
    fs.rmSync(profile, { recursive: true, force: true });
  }
});

test('texts that look like markup are shown as text', async () => {
  const word = (s) => { const b = Buffer.from(s, 'latin1'); return Buffer.concat([Buffer.from([0, 4, 0, b.length + 1]), b, Buffer.from([0])]); };
  const hostile = ['<img src=x onerror="window.pwned=1">', '</script><script>window.pwned=2</script>',
                   '<b onmouseover=alert(1)>&amp;</b>'];
  const script = Buffer.concat([Buffer.from('HEAD'), ...hostile.map(word)]);
  const scriptPath = path.join(work, 'hostile.s');
  fs.writeFileSync(scriptPath, script);
  const page = await openPage(fileUrl());
  await openScript(page, scriptPath);
  await page.waitForFunction(() => document.querySelectorAll('.row').length === 3);
  assert.deepStrictEqual(await page.$$eval('.row .ref-text', (l) => l.map((e) => e.textContent)), hostile);
  await typeInto(page, '0002', '<img src=y onerror="window.pwned=3">');
  assert.strictEqual(await page.$$eval('#rows img, #rows script, #rows b', (l) => l.length), 0);
  assert.strictEqual(await page.evaluate(() => window.pwned), undefined);
  // A damaged translation file gives its problems and leaves the page usable.
  const junk = path.join(work, 'junk.txt');
  fs.writeFileSync(junk, Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('●0001●<img>\r\n○9○x\r\nstray', 'utf16le')]));
  await choose(page, 'Open translation', junk);
  await page.waitForSelector('#problems:not([hidden]) li');
  const problems = await page.$$eval('#problem-list li', (l) => l.map((e) => e.textContent));
  assert.ok(problems.length >= 1 && problems.some((p) => /^line 1, 0001: /.test(p)), problems.join('\n'));
  // The first room holds 36 bytes and its NUL, and a NUL follows it (the
  // next record's first byte): the text may fill all 37.
  // A PO file of nothing but a header gives its problems (an entry of the
  // script it lacks), a format the page does not read is named as such,
  // and nothing changes.
  const po = path.join(work, 'demo.po');
  fs.writeFileSync(po, 'msgid ""\nmsgstr ""\n');
  await choose(page, 'Open translation', po);
  await page.waitForFunction(() => /0001: the file has no entry for this label/.test(
    document.querySelector('#problem-list').textContent));
  const other = path.join(work, 'demo.tmx');
  fs.writeFileSync(other, '<tmx/>');
  await choose(page, 'Open translation', other);
  await page.waitForFunction(() => document.querySelector('#status').textContent ===
    'demo.tmx: the page reads translation files of the formats .txt .po .json .xlf .xliff .xlsx');
  await typeInto(page, '0001', 'still works');
  assert.deepStrictEqual(await countOf(page, '0001', '11 / 37 bytes'), { text: '11 / 37 bytes', over: false });
  // Scripts of random bytes, and an empty one, open like any other.
  const random = rng(11);
  for (const [name, bytes] of [['noise.s', Buffer.from(Array.from({ length: 200000 }, () => Math.floor(random() * 256)))],
                               ['empty.s', Buffer.alloc(0)]]) {
    fs.writeFileSync(path.join(work, name), bytes);
    await choose(page, 'Open script', path.join(work, name));
    await page.waitForFunction((n) => new RegExp(`^${n.replace('.', '\\.')}: \\d+ entries`)
      .test(document.querySelector('#status').textContent), {}, name);
  }
  assert.strictEqual(await page.$$eval('.row', (l) => l.length), 0);
  const downloaded = await downloadsTo(page, work);
  await (await page.$('::-p-aria(Download new script)')).click();
  assert.strictEqual((await downloaded('empty_new.s')).length, 0);
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

// A script of thousands of entries in `work`, from the generator's `seed`.
function longScript(name, seed) {
  const random = rng(seed);
  const parts = [];
  for (let k = 0; k < 60; ++k) parts.push(randomScript(random, 100).subarray(4));
  const scriptPath = path.join(work, name);
  fs.writeFileSync(scriptPath, Buffer.concat([Buffer.from('HEAD'), ...parts]));
  return scriptPath;
}

test('the formats and code pages offered are the library\'s, and a file named .xliff is read as XLIFF', async () => {
  const page = await openPage(fileUrl());
  assert.deepStrictEqual(await page.$$eval('#format option', (l) => l.map((o) => [o.value, o.textContent])),
    [['txt', 'Text (.txt)'], ['po', 'gettext PO (.po)'], ['json', 'JSON (.json)'], ['xlf', 'XLIFF 1.2 (.xlf)'],
     ['xlsx', 'Workbook (.xlsx)']]);
  assert.deepStrictEqual(await page.$$eval('#codepage option', (l) => l.map((o) => [o.value, o.textContent])),
    [['0', 'cp932'], ['1', 'cp936']]);
  await page.select('#language', 'zh-CN');
  assert.strictEqual(await page.$eval('#format option[value="xlsx"]', (o) => o.textContent), '工作簿 (.xlsx)');
  await page.select('#language', 'en');
  await openScript(page, example('demo.s'));
  const xliff = path.join(work, 'demo_en.xliff');
  fs.copyFileSync(example('demo_en.xlf'), xliff);
  await choose(page, 'Open translation', xliff);
  await page.waitForFunction(() => /^demo_en\.xliff: \d+ translations read$/.test(document.querySelector('#status').textContent));
  const typed = demoTranslations().find((e) => e.text !== null);
  assert.strictEqual(await page.$eval(`[aria-label^="${typed.label}"].text-field`, (f) => f.value), typed.text);
  await page.close();
});

test('a new name on a text of two lines is marked while typing where the format cannot carry it', async () => {
  // One message, its speaker's name then its text, which runs over two lines.
  const word = (b, length) => Buffer.concat([Buffer.from([0, 4, 0, length]), b, Buffer.from([0])]);
  const scriptPath = path.join(work, 'two_lines.s');
  fs.writeFileSync(scriptPath, Buffer.concat([Buffer.from('HEAD'), word(Buffer.from([0x81, 0x94, 0x41]), 2),
                                              word(Buffer.from('one\ntwo'), 8)]));
  const page = await openPage(fileUrl());
  await openScript(page, scriptPath);
  const marks = () => page.$eval('.row .marks', (m) => m.textContent);
  const nameField = await page.$('.row .name-field');
  await nameField.type('Be');
  await page.waitForFunction(() => /cannot carry on the line of a new name/.test(document.querySelector('.row .marks').textContent));
  assert.strictEqual(await marks(), 'the text holds a line break, which the text format cannot carry on the line ' +
                                    'of a new name: give the text on one line too (.po, .json, .xlf and .xlsx hold it)');
  // Saving refuses it in the same words.
  await (await page.$('::-p-aria(Save translation)')).click();
  await page.waitForSelector('#problems:not([hidden]) li');
  assert.deepStrictEqual(await page.$$eval('#problem-list li', (l) => l.map((e) => e.textContent.replace(/^\S+ ?\S*: /, ''))),
    ['the text holds a line break, which the text format cannot carry on the line of a new name: give the text on one line too']);
  // JSON carries it, and the text given on one line carries it in the text format.
  await page.select('#format', 'json');
  await page.waitForFunction(() => document.querySelector('.row .marks').textContent === '');
  await page.select('#format', 'txt');
  await page.waitForFunction(() => document.querySelector('.row .marks').textContent !== '');
  const textField = await page.$('.row .text-field');
  await textField.type('one two');
  await page.waitForFunction(() => document.querySelector('.row .marks').textContent === '');
  await page.close();
});

test('a long script keeps only the visible rows in the page', async () => {
  const scriptPath = longScript('long.s', 7);
  const page = await openPage(fileUrl());
  await openScript(page, scriptPath);
  const count = await page.$eval('#status', (s) => Number(/(\d+) entries/.exec(s.textContent)[1]));
  assert.ok(count > 4000, `${count} entries`);
  const rowsShown = () => page.$$eval('.row', (l) => l.length);
  assert.ok(await rowsShown() < 30, `${await rowsShown()} rows in the page`);
  // Opening put the focus in the first field, whose row stays while it has it.
  await page.evaluate(() => document.activeElement.blur());
  await page.$eval('#list', (l) => { l.scrollTop = l.scrollHeight / 2; });
  await page.waitForFunction(() => Number(document.querySelector('.row').dataset.entry) > 1000);
  assert.ok(await rowsShown() < 30);
  // Tab goes down the list by keyboard alone, the rows coming in as it goes.
  await page.$eval('#list', (l) => { l.scrollTop = 0; });
  await page.waitForFunction(() => document.querySelector('.row').dataset.entry === '0');
  await (await field(page, '0001')).focus();
  for (let k = 0; k < 60; ++k) await page.keyboard.press('Tab');
  // The list scrolls the focused row into sight on a frame of its own, and
  // moves it again as the rows around it are measured: under load those
  // frames may come after the last key, so the look waits until the scroll
  // has settled (the list and the field in the same place three frames
  // running, for at most 10 s) and the field is in sight.
  await page.evaluate(() => new Promise((resolve) => {
    const list = document.getElementById('list');
    const place = () => `${list.scrollTop} ${document.activeElement.getBoundingClientRect().top}`;
    const end = performance.now() + 10000;
    let seen = place(), same = 0;
    const look = () => {
      const now = place();
      same = now === seen ? same + 1 : 0;
      seen = now;
      if (same >= 3 || performance.now() > end) resolve(); else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  }));
  await page.waitForFunction(() => {
    const box = document.activeElement.getBoundingClientRect();
    const list = document.getElementById('list').getBoundingClientRect();
    return box.top >= list.top && box.bottom <= list.bottom;
  }, { timeout: 5000 }).catch(() => {});
  const reached = await page.evaluate(() => {
    const f = document.activeElement;
    const box = f.getBoundingClientRect(), list = document.getElementById('list').getBoundingClientRect();
    return { label: f.getAttribute('aria-label'), inView: box.top >= list.top && box.bottom <= list.bottom };
  });
  assert.ok(parseInt(reached.label, 10) >= 30 && reached.inView, JSON.stringify(reached));
  assert.ok(await rowsShown() < 30);
  await page.close();
});

test('Simplified Chinese from the browser language, and English by the switch', async () => {
  const page = await openPage(fileUrl(), (p) => p.evaluateOnNewDocument(() => {
    Object.defineProperty(navigator, 'languages', { get: () => ['zh-CN', 'zh'] });
    localStorage.removeItem('quarlen-language');
  }));
  assert.strictEqual(await page.$eval('#save-translation', (b) => b.textContent), '保存翻译');
  await page.select('#language', 'en');
  assert.strictEqual(await page.$eval('#save-translation', (b) => b.textContent), 'Save translation');
  // How far over its room a field is, in the page's language.
  await openScript(page, example('demo.s'));
  await typeInto(page, '0001', 'The sound of rain woke me up.');
  // The marks follow the typing: wait for those of the whole text.
  await page.waitForFunction(() => document.querySelector('[aria-label="0001"]')
    .closest('.row').querySelector('.marks').textContent.includes('29 bytes'));
  assert.strictEqual(await marksOf(page, '0001'), 'needs 29 bytes where 20 fit (9 too many)');
  await page.select('#language', 'zh-CN');
  assert.strictEqual(await marksOf(page, '0001'), '需要 29 字节，只能容纳 20 字节（多 9 字节）');
  await page.select('#language', 'en');
  await page.evaluate(() => localStorage.removeItem('quarlen-language'));
  await page.close();
});

test('from a static server: no request beyond its own files', async () => {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  const server = http.createServer((req, res) => {
    const file = path.join(site, decodeURIComponent(new URL(req.url, 'http://x').pathname));
    if (!file.startsWith(site) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  try {
    const page = await openPage(`${origin}/index.html`);
    await openScript(page, example('demo.s'));
    await typeInto(page, '0001', 'The rain woke me.');
    assert.deepStrictEqual(await countOf(page, '0001', '17 / 20 bytes'), { text: '17 / 20 bytes', over: false });
    // The policy itself refuses a request that a text could try to make.
    assert.deepStrictEqual(page.errors, []);
    const blocked = await page.evaluate(() => fetch('http://192.0.2.1/').then(() => 'sent', () => 'refused'));
    assert.strictEqual(blocked, 'refused');
    // Firefox's report of it comes a moment after the refusal.
    const reported = () => page.errors.some((e) => /Content[- ]Security[- ]Policy/.test(e));
    for (let k = 0; k < 100 && !reported(); ++k) await new Promise((r) => setTimeout(r, 20));
    assert.ok(reported(), page.errors.join('\n'));
    onlyOwnRequests(page, `${origin}/`);
    await page.close();
  } finally {
    server.close();
  }
});

// ---- the kept work: one tab at a time, crashes, large files ---------------

// Runs `fn` with a browser profile of its own, removed after.
async function withProfile(fn) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quarlen-chromium-kept-'));
  try {
    return await fn(profile);
  } finally {
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// A page of the site in the browser `b`.
async function keepingPage(b, setup) {
  const page = await b.newPage();
  await page.setViewport({ width: 1200, height: 900 });
  recordErrors(page);
  if (setup) await setup(page);
  await page.goto(fileUrl());
  await page.waitForSelector('body[data-ready="true"]');
  return page;
}

async function kill(b) {
  const exited = new Promise((r) => b.process().once('exit', r));
  b.process().kill('SIGKILL');
  await exited;
}

// Every field of the demo as the page shows it: label -> [text, name].
function shown(page) {
  return page.$$eval('.row', (rows) => Object.fromEntries(rows.map((r) => [
    r.querySelector('.label').textContent,
    [r.querySelector('.text-field').value, r.querySelector('.name-field').value]])));
}

// Waits until every change typed in `page` is written.
async function kept(page) {
  await page.evaluate(() => new Promise((resolve) => {
    const before = window.quarlenTimes.kept;
    // The write comes a moment after the last key.
    setTimeout(function wait() {
      if (window.quarlenTimes.kept !== before || Date.now() - window.quarlenTimes.input > 1000) resolve();
      else setTimeout(wait, 20);
    }, 300);
  }));
}

// What a fresh browser on `profile` offers back for demo.s, restored;
// `setup` as keepingPage's.
async function offeredBack(profile, setup) {
  const b = await launch({ profile });
  try {
    const page = await keepingPage(b, setup);
    await openScript(page, example('demo.s'));
    await page.waitForSelector('#restore:not([hidden])', { timeout: 5000 });
    await (await page.$('::-p-aria(Restore)')).click();
    await page.waitForFunction(() => /(entry|entries) restored$/.test(document.querySelector('#status').textContent));
    return await shown(page);
  } finally {
    await b.close();
  }
}

// The steps of two tabs, A and B, on demo.s before the browser is killed;
// each gives the tab whose fields the work offered back must equal.
const twoTabOrders = [
  ['type in A, then B opens read-only', async ({ a, openB, type }) => {
    await type(a, '0001', 'A was here.');
    const b = await openB();
    // B takes no typing and offers nothing to restore or discard.
    await type(b, '0003', 'B tried.', false);
    assert.strictEqual(await page$hidden(b, '#restore'), true);
    return a;
  }],
  ['B opens read-only, then A types', async ({ a, openB, type }) => {
    const b = await openB();
    await type(a, '0002 name', 'Sakura');
    await type(a, '0004 Msg', 'Meet at noon.');
    await type(b, '0004 Msg', 'B tried.', false);
    return a;
  }],
  ['A closes, B takes over and types without restoring', async ({ a, openB, type }) => {
    await type(a, '0001', 'A was here.');
    const b = await openB();
    await a.close();
    await b.waitForSelector('body[data-work="held"]');
    await b.waitForSelector('#restore:not([hidden])');
    assert.strictEqual(await b.$eval('#held', (e) => e.textContent), '');
    // Typing restores A's work under B's: B shows both.
    await type(b, '0003', 'B as well.');
    await b.waitForFunction(() => document.querySelector('[aria-label="0001"]').value === 'A was here.');
    return b;
  }],
  ['A closes, B takes over, discards and types', async ({ a, openB, type }) => {
    await type(a, '0001', 'A was here.');
    const b = await openB();
    await a.close();
    await b.waitForSelector('#restore:not([hidden])');
    await (await b.$('::-p-aria(Discard)')).click();
    await b.waitForSelector('#restore', { hidden: true });
    await type(b, '0005 Msg', 'Only B.');
    return b;
  }],
];

const page$hidden = (page, selector) => page.$eval(selector, (e) => e.hidden);

test('two tabs of one script: what is offered back after a crash is what one tab showed', async () => {
  for (const [order, steps] of twoTabOrders) {
    await withProfile(async (profile) => {
      const b = await launch({ profile });
      const a = await keepingPage(b);
      await openScript(a, example('demo.s'));
      assert.strictEqual(await a.$eval('body', (e) => e.dataset.work), 'held', order);
      const openB = async () => {
        const p = await keepingPage(b);
        await openScript(p, example('demo.s'));
        assert.strictEqual(await p.$eval('body', (e) => e.dataset.work), 'read-only', order);
        assert.match(await p.$eval('#held', (e) => e.textContent), /^Another tab holds the work on this script/);
        assert.strictEqual(await p.$eval('#held', (e) => e.getAttribute('role')), 'status');
        assert.strictEqual(await p.$eval('[aria-label="0001"]', (f) => f.readOnly), true);
        assert.strictEqual(await p.$('::-p-aria(Discard)'), null, `${order}: no Discard in B`);
        return p;
      };
      const type = async (p, name, text, takes = true) => {
        await p.bringToFront();  // a tab in the background draws no frames
        await typeInto(p, name, text);
        assert.strictEqual(await (await field(p, name)).evaluate((f) => f.value), takes ? text : '', `${order}: ${name}`);
        if (takes) await kept(p);
      };
      const holder = await steps({ a, openB, type });
      const want = await shown(holder);
      assert.deepStrictEqual(holder.errors, []);
      await kill(b);
      assert.deepStrictEqual(await offeredBack(profile), want, order);
    });
  }
});

test('Discard is not offered where another tab holds the work, and a stale mark does not remove it', async () => {
  await withProfile(async (profile) => {
    const b = await launch({ profile });
    // Work from before, which A is offered back and holds.
    const before = await keepingPage(b);
    await openScript(before, example('demo.s'));
    await typeInto(before, '0001', 'Kept from before.');
    await kept(before);
    const key = await before.evaluate(() => window.quarlenTimes.workKey);
    await before.close();
    const a = await keepingPage(b);
    await openScript(a, example('demo.s'));
    await a.waitForSelector('#restore:not([hidden])');
    // B: read-only, and a restore mark for the key (as a page that
    // stopped restoring leaves) offers no discard while A holds the work.
    const b2 = await keepingPage(b, (p) => p.evaluateOnNewDocument((k) => {
      localStorage.setItem(`quarlen-restoring:${k}`, '{"name":"demo.s"}');
    }, key));
    assert.strictEqual(await page$hidden(b2, '#rescue'), true);
    await openScript(b2, example('demo.s'));
    assert.strictEqual(await b2.$('::-p-aria(Discard)'), null);
    assert.strictEqual(await b2.$('::-p-aria(Discard kept work)'), null);
    // The stale mark goes before the browser starts again: a browser
    // killed may not have written a change of its localStorage to disk.
    await kill(b);
    const back = await offeredBack(profile, (p) => p.evaluateOnNewDocument((k) => {
      localStorage.removeItem(`quarlen-restoring:${k}`);
    }, key));
    assert.deepStrictEqual(back['0001'], ['Kept from before.', '']);
  });
});

test('typed work is kept when the tab is closed at once, or hidden before a crash', async () => {
  await withProfile(async (profile) => {
    let b = await launch({ profile });
    let page = await keepingPage(b);
    await openScript(page, example('demo.s'));
    await typeInto(page, '0003', 'Closed at once.');
    await page.close();
    const other = await keepingPage(b);
    await openScript(other, example('demo.s'));
    await other.waitForSelector('#restore:not([hidden])');
    await (await other.$('::-p-aria(Restore)')).click();
    await other.waitForFunction(() => document.querySelector('[aria-label="0003"]').value === 'Closed at once.');
    // Typed, then the tab hidden (as when the translator goes to another
    // window), then the browser killed within the moment.
    await typeInto(other, '0004 Msg', 'Hidden, then gone.');
    await other.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { get: () => 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await other.waitForFunction(() => window.quarlenTimes.kept > window.quarlenTimes.input);
    await kill(b);
    const back = await offeredBack(profile);
    assert.deepStrictEqual([back['0003'], back['0004 Msg']], [['Closed at once.', ''], ['Hidden, then gone.', '']]);
  });
});

test('a tab closed while its write cannot complete: the typing comes back from localStorage, an older stash does not', async () => {
  await withProfile(async (profile) => {
    const b = await launch({ profile });
    try {
      const first = await keepingPage(b);
      await openScript(first, example('demo.s'));
      const key = await first.evaluate(() => window.quarlenTimes.workKey);
      const stash = `quarlen-unsaved:${key}`;
      // From now on no write of this tab reaches the store.
      await first.evaluate(() => {
        const transaction = IDBDatabase.prototype.transaction;
        IDBDatabase.prototype.transaction = function (...args) {
          const tx = transaction.apply(this, args);
          if (args[1] === 'readwrite') tx.abort();
          return tx;
        };
      });
      await typeInto(first, '0003', 'Never in the store.');
      await typeInto(first, '0002 name', 'Saki');
      await first.close();
      const second = await keepingPage(b);
      await openScript(second, example('demo.s'));
      await second.waitForSelector('#restore:not([hidden])');
      assert.strictEqual(await second.evaluate((k) => localStorage.getItem(k), stash), null, 'the stash is folded and removed');
      await (await second.$('::-p-aria(Restore)')).click();
      await second.waitForFunction(() => /(entry|entries) restored$/.test(document.querySelector('#status').textContent));
      const back = await shown(second);
      assert.deepStrictEqual([back['0002'][1], back['0003']], ['Saki', ['Never in the store.', '']]);
      // The restored work is written to the store. (Its write may end
      // before the restore has said so.)
      await second.evaluate(() => window.quarlenEditor.flushKept());
      // A stash older than the store's last write (as a crash can leave
      // one whose removal was not yet on the disk) is not folded back.
      await second.evaluate((k) => localStorage.setItem(k, JSON.stringify(
        { savedAt: 1, name: 'demo.s', translated: 1, entries: [[2, 'Stale.', null, 1]] })), stash);
      await second.close();
      const third = await keepingPage(b);
      await openScript(third, example('demo.s'));
      await third.waitForSelector('#restore:not([hidden])');
      assert.strictEqual(await third.evaluate((k) => localStorage.getItem(k), stash), null);
      await (await third.$('::-p-aria(Restore)')).click();
      await third.waitForFunction(() => /(entry|entries) restored$/.test(document.querySelector('#status').textContent));
      assert.deepStrictEqual(await shown(third), back);
      // (The first tab's errors are those of the writes it was denied.)
      assert.deepStrictEqual([...second.errors, ...third.errors], []);
    } finally {
      await b.close();
    }
  });
});

test('a file too large for the page is refused with its size and the limit', async () => {
  const big = path.join(work, 'big.s');
  fs.writeFileSync(big, Buffer.concat([fs.readFileSync(example('demo.s')), Buffer.alloc(3000)]));
  const bigSize = fs.statSync(big).size;
  const bigTranslation = path.join(work, 'big.txt');
  fs.writeFileSync(bigTranslation, Buffer.alloc(2049));
  const cases = [
    ['en', 'Open script', big, `big.s is not opened: it is ${bigSize.toLocaleString('en')} bytes (${(bigSize / 1024).toFixed(1)} KiB), and the page opens files of up to 3,000 bytes (2.9 KiB)`],
    ['en', 'Open translation', bigTranslation, 'big.txt is not opened: it is 2,049 bytes (2.0 KiB), and the page opens files of up to 2,048 bytes (2.0 KiB)'],
    ['zh-CN', '打开翻译', bigTranslation, '未打开 big.txt：它有 2,049 字节（2.0 KiB），本页最多打开 2,048 字节（2.0 KiB）的文件'],
  ];
  for (const [language, control, file, message] of cases) {
    const page = await openPage(fileUrl(), (p) => p.evaluateOnNewDocument(() => {
      window.quarlenLimits = { script: 3000, translation: 2048 };
    }));
    await openScript(page, example('demo.s'));
    await page.select('#language', language);
    await choose(page, control, file);
    await page.waitForFunction((m) => document.querySelector('#status').textContent === m, { timeout: 5000 }, message)
      .catch(() => {});
    assert.strictEqual(await page.$eval('#status', (s) => s.textContent), message);
    // The page goes on with the script it had.
    assert.strictEqual(await page.$$eval('.row', (l) => l.length), 9);
    await page.select('#language', 'en');
    await page.evaluate(() => localStorage.removeItem('quarlen-language'));
    assert.deepStrictEqual(page.errors, []);
    await page.close();
  }
});

// Closes `first`, its work on demo.s marked as a restore leaves it when it
// stops the page; then a page of `b` offering the rescue, its downloads
// going to `downloads`: { key, page, downloaded }.
async function restoreStopped(b, first, downloads) {
  const key = await first.evaluate(() => window.quarlenTimes.workKey);
  await first.evaluate((k) => localStorage.setItem(`quarlen-restoring:${k}`, '{"name":"demo.s"}'), key);
  await first.close();
  const page = await keepingPage(b);
  const downloaded = await downloadsTo(page, downloads);
  await page.waitForSelector('#rescue:not([hidden])');
  return { key, page, downloaded };
}

test('kept work whose restore stopped the page is offered as a file, not restored again', async () => {
  const downloads = path.join(work, 'downloads-rescue');
  fs.mkdirSync(downloads, { recursive: true });
  await withProfile(async (profile) => {
    const b = await launch({ profile });
    const first = await keepingPage(b);
    await openScript(first, example('demo.s'));
    await typeInto(first, '0001', 'The rain woke me.');
    await typeInto(first, '0002 name', 'Saki');
    await kept(first);
    const { key, page, downloaded } = await restoreStopped(b, first, downloads);
    // At the start, without the script: the entries as they are kept.
    assert.match(await page.$eval('#rescue-text', (e) => e.textContent), /^Restoring the work kept on demo\.s stopped the page/);
    await (await page.$('::-p-aria(Download kept work)')).click();
    const raw = JSON.parse(await downloaded('demo_kept_entries.json'));
    assert.deepStrictEqual(raw.entries, [{ index: 0, text: 'The rain woke me.', name: null },
                                         { index: 1, text: null, name: 'Saki' }]);
    // With the script: its translation file, and no restore.
    await openScript(page, example('demo.s'));
    assert.strictEqual(await page$hidden(page, '#restore'), true);
    assert.strictEqual(await page.$eval('[aria-label="0001"]', (f) => f.readOnly), true);
    await (await page.$('::-p-aria(Download kept work)')).click();
    const savedPath = path.join(work, 'rescued.txt');
    fs.writeFileSync(savedPath, await downloaded('demo_kept.txt'));
    const out = path.join(work, 'rescued.s');
    const r = spawnSync(path.join(nativeBuild, 'quarlen-insert'), [example('demo.s'), savedPath, out]);
    assert.strictEqual(r.status, 0, r.stderr.toString());
    assert.ok(fs.readFileSync(out).includes(Buffer.from('The rain woke me.')));
    // Discarded, the page works on the script as ever.
    await (await page.$('::-p-aria(Discard kept work)')).click();
    await page.waitForSelector('#rescue', { hidden: true });
    assert.strictEqual(await page.evaluate((k) => localStorage.getItem(`quarlen-restoring:${k}`), key), null);
    await typeInto(page, '0001', 'The rain woke me.');
    assert.deepStrictEqual(await countOf(page, '0001', '17 / 20 bytes'), { text: '17 / 20 bytes', over: false });
    assert.deepStrictEqual(page.errors, []);
    await b.close();
  });
});

test('kept work whose restore stopped the page keeps its marks of review in the file offered', async () => {
  const downloads = path.join(work, 'downloads-rescue-review');
  fs.mkdirSync(downloads, { recursive: true });
  // examples/demo_en.txt with 0003 kept for review, as a merge over a
  // patched script writes it: the earlier reference and translation above
  // the script's own line.
  const marked = path.join(work, 'demo_marked.txt');
  const block = '// quarlen: this line changed in the script; its earlier text and translation, to review ' +
    'and copy onto the ○ line below:\r\n// ●0003●[拓海]ああ、おはよう。\r\n// ○0003○[拓海]Oh, morning.\r\n' +
    '●0003●[拓海]ああ、おはよう。傘、持ってきた？\r\n○0003○[拓海]ああ、おはよう。傘、持ってきた？';
  const en = fs.readFileSync(example('demo_en.txt')).toString('utf16le');
  const plain = '●0003●[拓海]ああ、おはよう。傘、持ってきた？\r\n○0003○[拓海]Oh, morning. Got your umbrella?';
  assert.ok(en.includes(plain));
  fs.writeFileSync(marked, Buffer.from(en.replace(plain, block), 'utf16le'));
  const insert = (translation, out) => {
    const r = spawnSync(path.join(nativeBuild, 'quarlen-insert'), [example('demo.s'), translation, out]);
    assert.strictEqual(r.status, 0, r.stderr.toString());
    return fs.readFileSync(out);
  };
  await withProfile(async (profile) => {
    const b = await launch({ profile });
    try {
      const first = await keepingPage(b);
      await openScript(first, example('demo.s'), marked);
      await first.waitForSelector('.row[data-entry="2"] .review:not([hidden])');
      // A file only read is not kept work: every field is typed again as
      // the file gives it, the mark of review staying.
      for (const [label, [text, name]] of Object.entries(await shown(first))) {
        if (text !== '') await typeInto(first, label, text);
        if (name !== '') await typeInto(first, `${label} name`, name);
      }
      await first.evaluate(() => window.quarlenEditor.flushKept());
      const { page, downloaded } = await restoreStopped(b, first, downloads);
      // Without the script: the entry as it is kept, with its mark.
      await (await page.$('::-p-aria(Download kept work)')).click();
      const entries = JSON.parse(await downloaded('demo_kept_entries.json')).entries;
      assert.deepStrictEqual(entries.find((e) => e.index === 2),
                             { index: 2, text: 'Oh, morning.', name: null,
                               review: { previous: '[拓海]ああ、おはよう。', previousLabel: '0003' } });
      assert.deepStrictEqual(entries.filter((e) => e.review).map((e) => e.index), [2]);
      // With the script: the text format's block of review, which
      // quarlen-insert leaves out of the script as it does the file read.
      await openScript(page, example('demo.s'));
      await (await page.$('::-p-aria(Download kept work)')).click();
      const saved = await downloaded('demo_kept.txt');
      assert.ok(saved.toString('utf16le').includes(block), 'the block of review');
      const savedPath = path.join(work, 'rescued_marked.txt');
      fs.writeFileSync(savedPath, saved);
      assert.ok(insert(savedPath, path.join(work, 'rescued_marked.s')).equals(insert(marked, path.join(work, 'marked.s'))));
      // The page's own marks (none, read-only) are the Worker's again.
      await page.select('#format', 'json');
      await (await page.$('::-p-aria(Save translation)')).click();
      assert.doesNotMatch((await downloaded('demo.json')).toString('utf8'), /fuzzy/);
      assert.deepStrictEqual(page.errors, []);
    } finally {
      await b.close();
    }
  });
});

test('restoring a large kept work runs no task over 50 ms', async (t) => {
  const scriptPath = longScript('large-kept.s', 5);
  const extracted = path.join(work, 'large-kept.txt');
  assert.strictEqual(spawnSync(path.join(nativeBuild, 'quarlen-extract'), [scriptPath, extracted]).status, 0);
  // Every entry translated with a long text.
  const lines = fs.readFileSync(extracted).toString('utf16le').split('\r\n');
  for (let i = 0; i < lines.length; ++i) {
    const m = /^○([^○]+)○/.exec(lines[i]);
    if (m) lines[i] = `○${m[1]}○${`${m[1]} a long translation. `.repeat(80)}`;
  }
  fs.writeFileSync(extracted, Buffer.from(lines.join('\r\n'), 'utf16le'));
  await withProfile(async (profile) => {
    const b = await launch({ profile });
    const first = await keepingPage(b);
    await openScript(first, scriptPath, extracted);
    await first.waitForFunction(() => /translations read$/.test(document.querySelector('#status').textContent),
                                { timeout: 60000 });
    const translated = await first.$eval('#status', (e) => Number(/: (\d+) translations read$/.exec(e.textContent)[1]));
    assert.ok(translated > 4000, `${translated} translated`);
    assert.strictEqual(await first.$eval('#progress', (p) => p.value), translated);
    // A file only read is not kept work: the store is given the work of a
    // translator who typed every one of its texts into the script alone.
    // The fields as the page's JSON file gives them: a text translated is
    // one that differs from its source.
    const fields = JSON.parse(await first.evaluate(async () =>
      new TextDecoder().decode((await window.quarlenEditor.compose('json')).bytes)));
    const typed = [];
    fields.forEach((f, index) => {
      if (f.message !== f.source) typed.push({ index, text: f.message, name: null, base: { text: null, name: null } });
    });
    assert.strictEqual(typed.length, translated);
    await first.evaluate((key, entries) => new Promise((resolve) => {
      const req = indexedDB.open('quarlen', 1);
      req.onsuccess = () => {
        const tx = req.result.transaction(['scripts', 'entries'], 'readwrite');
        tx.objectStore('scripts').put({ hash: key, savedAt: Date.now(), at: Date.now(), name: 'large-kept.s',
                                        translated: entries.length });
        for (const e of entries) tx.objectStore('entries').put({ hash: key, ...e });
        tx.oncomplete = () => { req.result.close(); resolve(); };
      };
    }), await first.evaluate(() => window.quarlenTimes.workKey), typed);
    await first.close();
    // Firefox gives no long-task entries to a PerformanceObserver: there the
    // restore is checked for all but its tasks' lengths.
    if (firefox) t.diagnostic('firefox: no long-task entries, the lengths of tasks are not checked');
    const page = await keepingPage(b, firefox ? undefined : (p) => p.evaluateOnNewDocument(() => {
      window.longTasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.longTasks.push(Math.round(e.duration));
      }).observe({ type: 'longtask' });
    }));
    await openScript(page, scriptPath);
    await page.waitForSelector('#restore:not([hidden])', { timeout: 60000 });
    await page.evaluate(() => { window.longTasks = []; });
    await (await page.$('::-p-aria(Restore)')).click();
    await page.waitForFunction(() => window.quarlenTimes.restored !== undefined, { timeout: 60000 });
    assert.strictEqual(await page.$eval('#progress', (p) => p.value), translated);
    if (!firefox) assert.deepStrictEqual(await page.evaluate(() => window.longTasks), []);
    await b.close();
  });
});
