// Each entry as its box shows it, and what the team's terms and checks say
// of it: the box's outline at its width in cells, the text broken where the
// game breaks it with the cells of each line, the lines past the box's
// width or its lines marked; "Wrap" on the entry and on every entry, by the
// library's wrap; the glossary's terms the entry's text holds; the named
// checks' warnings, and a Show filter per check. Everything is measured in
// the Worker, for the rows in sight only; the box, the checks and the terms
// come from the library (box_worker.js), quarlen.toml and the glossary
// from the files opened with the script.
'use strict';

function quarlenBoxView(page) {
  const t = QuarlenI18n.t;
  const $ = (id) => document.getElementById(id);
  const { el, call, callWith, label, codepage } = page;

  const SETTINGS = /^quarlen\.toml$/i;
  const GLOSSARY = /^glossary\.(tsv|csv|tbx)$/i;

  let checkTable = [];                 // the library's named checks
  let warnings = new Map();            // entry -> [[check's place, words]]
  let lastTexts = [];                  // the texts the warnings were found in
  // The checks run as quarlen check runs them: where quarlen.toml has a
  // [checks] section or there is a glossary, or once a check's filter is
  // chosen.
  let checksOn = false;
  let checkTimer = 0;
  const terms = new Map();             // entry -> its glossary terms
  let pending = new Map();             // row -> entry, to measure in the next request
  let asked = false;
  let cat = null;                      // the script measured

  // The library's checks, offered in the Show filter after its own choices.
  async function start() {
    checkTable = await call('checks', []);
    const filter = $('filter');
    for (const c of checkTable) {
      const option = el('option', 'check-option', filter);
      option.value = `check:${c.name}`;
      option.title = c.summary;
      QuarlenI18n.label(option, 'boxCheckFilter', c.name);
    }
  }

  // Takes quarlen.toml and the glossary out of `files` for the library;
  // the others are opened as before.
  async function take(files) {
    const rest = [];
    let changed = false;
    for (const f of Array.from(files)) {
      const name = f.name || '';
      if (!SETTINGS.test(name) && !GLOSSARY.test(name)) { rest.push(f); continue; }
      const bytes = new Uint8Array(await f.arrayBuffer());
      const r = SETTINGS.test(name) ? await call('setSettings', [bytes]) : await call('setGlossary', [name, bytes]);
      if (!r.ok) page.status(t('boxFileRefused', name, r.error));
      checksOn = checksOn || r.checks;
      changed = true;
    }
    if (changed) {
      terms.clear();
      lastTexts = [];
      if (page.cat) page.rows.setView(page.rows.view, true);
    }
    return rest;
  }

  // A game opened (game.js): its box, learned from all its scripts, and
  // its translations' quarlen.toml and glossary, for each of its scripts.
  async function useGame(folders) {
    const r = await call('useGameBoxes', [folders.game, folders.translations]);
    if (!r.ok) page.status(t('boxFileRefused', folders.translations, r.error));
    checksOn = r.checks;
    cat = null;
  }

  // The parts of a row: the box, its words, the terms and the warnings.
  function make(edit) {
    const box = el('div', 'box-view', edit);
    box.setAttribute('role', 'group');
    box.hidden = true;
    el('div', 'box-outline', box).setAttribute('role', 'list');
    el('div', 'box-words', box);
    const wrap = el('button', 'box-wrap', box);
    wrap.type = 'button';
    el('div', 'terms', edit).hidden = true;
    el('ul', 'check-warnings', edit).hidden = true;
  }

  // Shows entry `i` in `row`: its warnings now, its box and terms once the
  // Worker has measured them with the other rows asked for meanwhile.
  function fill(row, i) {
    if (page.cat !== cat) { opened(); cat = page.cat; }
    if (!row.querySelector('.box-view')) make(row.querySelector('.edit'));
    showWarnings(row, i);
    pending.set(row, i);
    if (!asked) {
      asked = true;
      Promise.resolve().then(measurePending);
    }
    if (checksOn && lastTexts[i] !== page.texts[i]) scheduleChecks();
  }

  async function measurePending() {
    asked = false;
    const rows = Array.from(pending.entries());
    pending = new Map();
    if (!page.cat || rows.length === 0) return;
    const cp = codepage(), c = page.cat;
    const items = rows.map(([, i]) => [i, false, page.texts[i] ?? '']);
    const wanted = rows.map(([, i]) => i).filter((i) => !terms.has(i));
    const [boxes, found] = await Promise.all([call('boxLinesEach', [cp, items]),
      wanted.length ? call('termsEach', [wanted]) : Promise.resolve([])]);
    if (page.cat !== c) return;
    wanted.forEach((i, k) => terms.set(i, found[k]));
    rows.forEach(([row, i], k) => {
      if (Number(row.dataset.entry) !== i || (page.texts[i] ?? '') !== items[k][2]) return;
      showBox(row, i, boxes[k]);
      showTerms(row, i);
    });
  }

  // The outline of the box, a line of it for each line of the text.
  function showBox(row, i, b) {
    const box = row.querySelector('.box-view');
    const text = page.texts[i];
    box.hidden = !b || !b.width || text == null;
    if (box.hidden) return;
    box.setAttribute('aria-label', t('boxLabel', label(i), b.kind, b.width, b.lines));
    const outline = box.querySelector('.box-outline');
    outline.style.width = `calc(${b.width}ch + 2px)`;
    outline.replaceChildren();
    const lines = text.split(/\r\n|\r|\n/);
    let past = false;
    lines.forEach((line, k) => {
      const cells = b.cells[k] ?? 0;
      const wide = cells > b.width;
      const beyond = b.lines > 0 && k >= b.lines;
      if (b.lines > 0 && k > 0 && k % b.lines === 0) {
        const sep = el('div', 'box-page', outline);
        sep.setAttribute('role', 'separator');
        sep.textContent = t('boxPastLines', b.lines);
      }
      const li = el('div', 'box-line', outline);
      li.setAttribute('role', 'listitem');
      li.classList.toggle('past-width', wide);
      li.classList.toggle('past-lines', beyond);
      if (wide || beyond) li.setAttribute('aria-invalid', 'true');
      el('span', 'box-text', li).textContent = line;
      const count = el('span', 'box-cells', li);
      count.textContent = wide ? t('boxCellsOver', cells, b.width) : t('boxCells', cells, b.width);
      past = past || wide || beyond;
    });
    const words = box.querySelector('.box-words');
    words.textContent = b.over.map((o) => o.words).join('; ');
    words.hidden = b.over.length === 0;
    row.classList.toggle('past-box', past);
    const wrap = box.querySelector('.box-wrap');
    wrap.textContent = t('boxWrap');
    wrap.setAttribute('aria-label', t('boxWrapEntry', label(i)));
    wrap.disabled = page.readOnly || page.reviews.has(i);
  }

  // The glossary's terms of entry `i`, with their translations.
  function showTerms(row, i) {
    const box = row.querySelector('.terms');
    const found = terms.get(i) || [];
    box.hidden = found.length === 0;
    box.replaceChildren();
    if (box.hidden) return;
    el('span', 'terms-head', box).textContent = t('boxTerms');
    for (const f of found) {
      const term = el('span', 'term', box);
      term.textContent = f.translation ? `${f.term} → ${f.translation}` : t('boxTermOpen', f.term);
      if (f.note) term.title = f.note;
    }
  }

  // The named checks' warnings of entry `i`.
  function showWarnings(row, i) {
    const list = row.querySelector('.check-warnings');
    const found = warnings.get(i) || [];
    list.hidden = found.length === 0;
    list.replaceChildren();
    for (const [k, words] of found) {
      const item = el('li', 'check-warning', list);
      item.dataset.check = checkTable[k] ? checkTable[k].name : '';
      item.textContent = t('boxCheckWarning', item.dataset.check, words);
    }
  }

  // The checks run again over every translation a little after the
  // typing stops; the filter of a check waits for them (checksNow).
  function scheduleChecks() {
    clearTimeout(checkTimer);
    checkTimer = setTimeout(async () => {
      await checksNow();
      for (const row of document.querySelectorAll('#rows .row')) {
        if (row.querySelector('.check-warnings')) showWarnings(row, Number(row.dataset.entry));
      }
    }, 300);
  }
  let running = null;
  async function checksNow(asked = false) {
    checksOn = checksOn || asked;
    if (!page.cat || !checksOn) return;
    if (running) await running;
    if (lastTexts.length === page.texts.length && !page.texts.some((s, i) => lastTexts[i] !== s)) return;
    running = (async () => {
      const c = page.cat;
      const texts = page.texts.slice();
      const found = await callWith('runChecks', [], texts, page.names);
      if (page.cat !== c) return;
      const words = found.words === '' ? [] : found.words.split('\n');
      const got = new Map();
      for (let k = 0; k < found.entries.length; ++k) {
        const i = found.entries[k];
        if (!got.has(i)) got.set(i, []);
        got.get(i).push([found.checks[k], words[k]]);
      }
      warnings = got;
      lastTexts = texts;
    })();
    await running;
    running = null;
  }

  // Whether the Show filter `filter` (check:NAME) keeps entry `i`.
  function keeps(filter, i) {
    const name = filter.slice('check:'.length);
    const k = checkTable.findIndex((c) => c.name === name);
    return (warnings.get(i) || []).some((w) => w[0] === k);
  }

  // Wraps entry `i`'s text as quarlen wrap does; a step of its history.
  async function wrapEntry(i) {
    const text = page.texts[i];
    if (text == null || page.readOnly) return;
    const w = await call('wrap', [i, codepage(), text]);
    if (page.texts[i] !== text) return;
    if (w.outcome === 'wrapped') page.setValue(i, false, w.text, 'command');
    page.status(w.outcome === 'wrapped' ? t('boxWrapped', 1, 0) : w.words ? t('boxWrapLeft', label(i), w.words) : t('boxFits', label(i)));
  }

  // Wraps every translated text of the script but those kept for review.
  async function wrapAll() {
    if (!page.cat || page.readOnly) return;
    const c = page.cat;
    const texts = page.texts.slice();
    const result = await callWith('wrapAll', [codepage(), Array.from(page.reviews.keys())], texts, page.names);
    if (page.cat !== c) return;
    // Each text a step of its entry's history, a few milliseconds' worth a
    // task, so that the page answers while a long script takes them.
    let made = 0;
    for (let k = 0; k < result.changed.length;) {
      const started = performance.now();
      do {
        const [i, s] = result.changed[k++];
        if (page.texts[i] !== texts[i]) continue;
        page.setValue(i, false, s, 'command');
        ++made;
      } while (k < result.changed.length && performance.now() - started < 10);
      if (k < result.changed.length) await page.nextTask();
      if (page.cat !== c) return;
    }
    page.status(t('boxWrapped', made, result.left.length));
    if (result.left.length) {
      page.showProblems(result.left.map(([i, words]) => {
        const message = t('boxWrapLeft', label(i), words);
        return { line: 0, label: label(i), message, text: message };
      }), t('boxLeftTitle', result.left.length));
    }
  }

  // A script opened: what was measured of the last one goes.
  function opened() {
    terms.clear();
    warnings = new Map();
    lastTexts = [];
  }

  function wire() {
    $('wrap-all').addEventListener('click', wrapAll);
    $('rows').addEventListener('click', (event) => {
      const button = event.target.closest && event.target.closest('.box-wrap');
      if (button) wrapEntry(Number(button.closest('.row').dataset.entry));
    });
  }

  return { boxView: { start, take, useGame, fill, keeps, checksNow, wrapEntry, wrapAll, wire } };
}
