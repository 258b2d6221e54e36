// Starting Debian's chromium or firefox-esr headless under puppeteer-core
// for the page's tests and benchmark: QUARLEN_BROWSER=chromium (the
// default) or firefox, which puppeteer drives through WebDriver BiDi.
'use strict';

const assert = require('assert');

const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const puppeteer = require('puppeteer-core');

// The browser the tests drive, from QUARLEN_BROWSER.
function browserName() {
  const name = process.env.QUARLEN_BROWSER || 'chromium';
  if (name !== 'chromium' && name !== 'firefox') {
    throw new Error(`QUARLEN_BROWSER is ${name}: chromium or firefox`);
  }
  return name;
}

// The program named by the variable `variable`, or the first of `names`
// on PATH.
function programPath(variable, names) {
  if (process.env[variable]) return process.env[variable];
  for (const name of names) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch (_) { /* next */ }
  }
  throw new Error(`no ${names[0]} on PATH`);
}

// The chromium on PATH (Debian's), or CHROMIUM.
const chromiumPath = () => programPath('CHROMIUM', ['chromium', 'chromium-browser', 'google-chrome']);

// The firefox on PATH (Debian's firefox-esr), or FIREFOX.
const firefoxPath = () => programPath('FIREFOX', ['firefox-esr', 'firefox']);

// Firefox's preferences: downloads go to `dir` without asking, for the
// types the page saves; no first-run pages, updates or reports.
function firefoxPrefs(dir) {
  return {
    'browser.download.dir': dir,
    'browser.download.folderList': 2,
    'browser.download.useDownloadDir': true,
    'browser.download.always_ask_before_handling_new_types': false,
    'browser.download.start_downloads_in_tmp_dir': false,
    'browser.download.alwaysOpenPanel': false,
    'browser.download.panel.shown': true,
    'browser.helperApps.neverAsk.saveToDisk':
      'application/octet-stream,text/plain,application/json,text/x-gettext-translation,application/x-po',
    'browser.shell.checkDefaultBrowser': false,
    'datareporting.policy.dataSubmissionEnabled': false,
    'app.update.enabled': false,
  };
}

// Options of puppeteer.launch for the browser the tests drive, on the
// profile folder `profile`.
function launchOptions(profile) {
  if (browserName() === 'firefox') {
    return { browser: 'firefox', protocol: 'webDriverBiDi', executablePath: firefoxPath(),
             headless: true, userDataDir: profile,
             extraPrefsFirefox: firefoxPrefs(path.join(profile, 'downloads')) };
  }
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update',
                '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return { executablePath: chromiumPath(), headless: true, args };
}

// A headless browser with a profile of its own, which close() removes; or
// with `profile`, a folder the caller keeps.
async function launch({ profile: kept } = {}) {
  const profile = kept || fs.mkdtempSync(path.join(os.tmpdir(), `quarlen-${browserName()}-`));
  const browser = await puppeteer.launch({ ...launchOptions(profile), protocolTimeout: 240000 });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    if (!kept) fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// The page's folder in the wasm build.
function siteDir() {
  const root = path.resolve(__dirname, '..', '..');
  const build = process.env.QUARLEN_WASM_BUILD || path.join(root, 'build-wasm');
  const site = fs.readdirSync(build).find((d) => /^quarlen-web-[0-9.]+$/.test(d) &&
                                           fs.statSync(path.join(build, d)).isDirectory());
  if (!site) throw new Error(`no page in ${build}: cmake --build --preset wasm`);
  return path.join(build, site);
}

// Sends the downloads of the browser of `page` to `dir`: through CDP in
// chromium, through WebDriver BiDi in firefox.
async function setDownloadFolder(page, dir) {
  if (browserName() === 'firefox') {
    await page.browser().connection.send('browser.setDownloadBehavior', {
      downloadBehavior: { type: 'allowed', destinationFolder: dir } });
    return;
  }
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir,
                                                   eventsEnabled: true });
}

// Lets downloads of `page` go to `dir`; returns a function that waits for
// a file named `name` to be complete there and gives its bytes.
async function downloadsTo(page, dir) {
  await setDownloadFolder(page, dir);
  return async (name, timeoutMs = 60000) => {
    const file = path.join(dir, name);
    // Chromium writes NAME.crdownload, Firefox NAME.part beside an empty NAME.
    const complete = () => fs.existsSync(file) && !fs.existsSync(`${file}.crdownload`) &&
                           !fs.existsSync(`${file}.part`);
    const end = Date.now() + timeoutMs;
    let seen = false;
    while (Date.now() < end) {
      // Complete at two looks in a row: Firefox makes NAME a moment before NAME.part.
      if (complete()) {
        if (seen) {
          const bytes = fs.readFileSync(file);
          fs.rmSync(file);
          return bytes;
        }
        seen = true;
      } else {
        seen = false;
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error(`no download ${name}`);
  };
}

// Firefox reports as errors of the page the policy's refusals of requests
// the page does not need: the wasm runtime's for the module it carries in a
// data: URL, which it then decodes itself, and Firefox's own for a
// favicon.ico beside a page from a server.
const firefoxRefusals = [/^Content-Security-Policy: .*\(connect-src\) at data:application\/octet-stream;base64,/,
                         /^Content-Security-Policy: .*\(img-src\) at https?:\/\/[^ ]*\/favicon\.ico /];

// Records the script errors of `page` in page.errors; with `consoleToo`, the
// errors on its console too.
function recordErrors(page, { consoleToo = false } = {}) {
  page.errors = [];
  const record = (message) => {
    if (!(browserName() === 'firefox' && firefoxRefusals.some((r) => r.test(message)))) page.errors.push(message);
  };
  page.on('pageerror', (e) => record(e.message));
  // The policy's refusals, among others, are errors on the console.
  if (consoleToo) page.on('console', (m) => { if (m.type() === 'error') record(m.text()); });
}

// Chooses `files` (or a folder) through the control named `name`, as a
// translator would.
async function choose(page, name, ...files) {
  const control = await page.$(`::-p-aria(${name})`);
  assert.ok(control, `a control named "${name}"`);
  const [chooser] = await Promise.all([page.waitForFileChooser(), control.click()]);
  await chooser.accept(files);
}

// Clicks the control named `name`.
async function click(page, name) {
  const control = await page.$(`::-p-aria(${name})`);
  assert.ok(control, `a control named "${name}"`);
  await control.click();
}

module.exports = { launch, siteDir, downloadsTo, browserName, chromiumPath, recordErrors, choose, click };
