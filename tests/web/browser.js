// Starting Debian's chromium headless under puppeteer-core for the page's
// tests and benchmark.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const puppeteer = require('puppeteer-core');

// The chromium on PATH (Debian's), or CHROMIUM.
function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch (_) { /* next */ }
  }
  throw new Error('no chromium on PATH');
}

// A headless browser with a profile of its own, which close() removes; or
// with `profile`, a folder the caller keeps.
async function launch({ profile: kept } = {}) {
  const profile = kept || fs.mkdtempSync(path.join(os.tmpdir(), 'quarlen-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update',
                '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromiumPath(), headless: true, args,
                                           protocolTimeout: 240000 });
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

// Lets downloads of `page` go to `dir`; returns a function that waits for
// a file named `name` to be complete there and gives its bytes.
async function downloadsTo(page, dir) {
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir,
                                                   eventsEnabled: true });
  return async (name, timeoutMs = 60000) => {
    const file = path.join(dir, name);
    const end = Date.now() + timeoutMs;
    while (Date.now() < end) {
      if (fs.existsSync(file) && !fs.existsSync(`${file}.crdownload`)) {
        const bytes = fs.readFileSync(file);
        fs.rmSync(file);
        return bytes;
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error(`no download ${name}`);
  };
}

module.exports = { launch, siteDir, downloadsTo, chromiumPath };
