// Takes docs/web.png: the demo with its English translation, one line too
// long and one character without a code, in headless chromium.
//   node tests/web/screenshot.js [out.png]
'use strict';

const path = require('path');
const { launch, siteDir } = require('./browser.js');

const root = path.resolve(__dirname, '..', '..');
const out = process.argv[2] || path.join(root, 'docs', 'web.png');

(async () => {
  const browser = await launch();
  const page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 700 });
  await page.goto(`file://${siteDir()}/index.html`);
  await page.waitForSelector('body[data-ready="true"]');
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#open-script-button')]);
  await chooser.accept([path.join(root, 'examples', 'demo.s'), path.join(root, 'examples', 'demo_en.txt')]);
  await page.waitForFunction(() => /^8 of 9/.test(document.querySelector('#progress-text').textContent));
  const retype = async (label, text) => {
    const field = await page.$(`[aria-label="${label}"]`);
    await field.click({ count: 3 });
    await page.keyboard.press('Backspace');
    await field.type(text);
  };
  await retype('0001', 'The sound of rain woke me up.');
  await retype('0003', 'Oh, morning — got your umbrella?');
  await page.click('#download-script');
  await page.waitForSelector('#problems:not([hidden])');
  await page.$eval('#list', (l) => { l.scrollTop = 0; });
  await new Promise((r) => setTimeout(r, 300));
  await page.screenshot({ path: out });
  await browser.close();
})().catch((e) => { console.error(e); process.exit(1); });
