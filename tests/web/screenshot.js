// Takes docs/web.png: the demo with its English translation, one line too
// long and one character without a code, in headless chromium; with
// `game`, docs/web_game.png: examples/game with its draft translation
// (examples/game_draft), its scripts listed and scenario/ch01.s open.
//   node tests/web/screenshot.js [out.png]
//   node tests/web/screenshot.js game [out.png]
'use strict';

const path = require('path');
const { launch, siteDir } = require('./browser.js');

const root = path.resolve(__dirname, '..', '..');
const game = process.argv[2] === 'game';
const args = process.argv.slice(game ? 3 : 2);
const out = args[0] || path.join(root, 'docs', game ? 'web_game.png' : 'web.png');

// The game, its draft, and ch01 open in the editor.
async function showGame(page) {
  const choose = async (selector, folder) => {
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click(selector)]);
    await chooser.accept([path.join(root, 'examples', folder)]);
  };
  await choose('#open-game-button', 'game');
  await page.waitForFunction(() => document.body.dataset.game === 'game');
  await choose('#open-translations-button', 'game_draft');
  await page.waitForFunction(() => /game_draft/.test(document.querySelector('#game-log').textContent));
  await page.waitForSelector('body[data-work]');
  await page.evaluate(() => { delete document.body.dataset.work; });
  await page.click('#game-scripts li:nth-child(2) .script');
  await page.waitForFunction(() => document.querySelector('[aria-label="0007 Cho"]')?.value === 'Lend it');
  const field = await page.$('[aria-label="0009"]');
  await field.click();
  await field.type('Received: ASCII and half-width kana are fine!');
  await page.$eval('#list', (l) => { l.scrollTop = 0; });
  await new Promise((r) => setTimeout(r, 300));
  await page.screenshot({ path: out });
}

(async () => {
  const browser = await launch();
  const page = await browser.newPage();
  await page.setViewport({ width: game ? 1280 : 1100, height: 700 });
  // The folder comes through the input, as where there is no directory picker.
  if (game) await page.evaluateOnNewDocument(() => { window.showDirectoryPicker = undefined; });
  await page.goto(`file://${siteDir()}/index.html`);
  await page.waitForSelector('body[data-ready="true"]');
  if (game) {
    await showGame(page);
    await browser.close();
    return;
  }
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
