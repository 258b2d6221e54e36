// The work kept in the browser: offered back when the script opens,
// restored, or rescued as a file when a restore stopped the page.
'use strict';

// The calls of the kept work over `page` (page_state.js), which it adds to (app.js).
function quarlenRestore(page) {
  const t = QuarlenI18n.t;
  const $ = (id) => document.getElementById(id);
  const { isTranslated, status, nextTask, eachInParts, changed, hide, times, history } = page;

  const kept = new QuarlenKeptWork(
    (i) => (isTranslated(i) ? { text: page.texts[i], name: page.names[i], review: page.reviews.get(i) } : null),
    () => ({ name: page.scriptName, translated: page.translated }));
  kept.onKept = () => { times.kept = performance.now(); };
  const keep = (i) => kept.keep(i);
  const flushKept = () => kept.flush();

  // The fields take typing or not; the rows show it at once.
  function setReadOnly(value) {
    page.readOnly = value;
    if (page.cat) page.rows.setView(page.rows.view, true);
  }

  // Says (and announces) that another tab holds this script's work, or
  // nothing.
  function showHeld(held) { $('held').textContent = held ? t('held') : ''; }

  // This tab now holds the work of the open script: what is kept for it
  // is offered back, or the rescue of a restore that stopped the page.
  async function offerKeptWork() {
    hide('restore');
    page.offered = null;
    const key = kept.key;
    // What a tab closed or hidden left out of the store goes into it first.
    await kept.fold();
    if (kept.key !== key) return;
    if (QuarlenKeptWork.failedRestores().some((f) => f.key === key)) {
      setReadOnly(true);
      offerRescue(key, page.scriptName);
      return;
    }
    const work = await kept.load();
    if (kept.key !== key) return;
    if (!work) { startKeeping(); return; }
    page.offered = work;
    const when = new Date(work.savedAt).toLocaleString(QuarlenI18n.language);
    $('restore-text').textContent = t('restoreOffer', when, work.entries.length);
    $('restore').hidden = false;
    $('restore-yes').onclick = () => restore(work, true);
    $('restore-no').onclick = async () => {
      page.offered = null;
      hide('restore');
      if (await kept.discard()) status(t('discarded'));
      startKeeping();
    };
  }

  // From now on what the tab shows is what is kept: all of it is written.
  async function startKeeping() {
    kept.writable = true;
    const key = kept.key;
    const all = [];
    await eachInParts(page.texts.length, (i) => { if (isTranslated(i)) all.push(i); });
    await nextTask();
    if (kept.key !== key) return;
    await keepInParts(all);
    await nextTask();
    if (kept.key === key) flushKept();
  }

  // kept.keepAll on many entries of the open script, a part at a time,
  // in tasks of some 20 ms.
  async function keepInParts(indices) {
    const key = kept.key;
    for (let k = 0; k < indices.length && kept.key === key;) {
      const started = performance.now();
      do {
        kept.keepAll(indices.slice(k, k + 4096));
        k += 4096;
      } while (k < indices.length && performance.now() - started < 20);
      if (k < indices.length) await nextTask();
    }
  }

  // Puts the kept entries into the fields: over what the tab shows
  // (`over`), or only where this tab changed nothing.
  async function restore(work, over) {
    page.offered = null;
    hide('restore');
    const key = kept.key;
    QuarlenKeptWork.markRestoring(key, page.scriptName);
    let n = 0;
    const entries = work.entries;
    await eachInParts(entries.length, (k) => {
      const e = entries[k];
      if (e.index >= page.cat.count || (!over && page.touched.has(e.index))) return;
      page.texts[e.index] = e.text ?? null;
      page.names[e.index] = e.name ?? null;
      history.forget(e.index);
      // Kept for review: the mark comes back with it.
      if (e.review) {
        page.reviews.set(e.index, e.review);
        page.call('setReview', [e.index, page.texts[e.index], page.names[e.index], e.review.previous || null,
                                e.review.previousLabel]);
      } else if (page.reviews.delete(e.index)) {
        page.call('clearReview', [e.index]);
      }
      ++n;
    }, (done) => status(t('restoring', Math.floor((100 * done) / entries.length))));
    await nextTask();
    await page.remeasure();
    if (n) changed();
    QuarlenKeptWork.clearRestoring(key);
    if (kept.key !== key) return;
    await startKeeping();
    status(t(over ? 'restored' : 'restoredUnder', n));
    times.restored = performance.now();
  }

  let rescueKey = '';

  function offerRescue(key, name) {
    rescueKey = key;
    $('rescue-text').textContent = t('rescueOffer', name);
    $('rescue').hidden = false;
  }

  // The kept work as a file: with its script open, the translation file
  // the library composes (the text format, or JSON where that cannot
  // carry a text); without it, the entries as they are kept. Either way
  // an entry kept for review keeps its mark and its earlier reference.
  async function downloadRescue() {
    const key = rescueKey;
    const work = await kept.load(key);
    if (!work) { status(t('nothingKept')); return; }
    const stem = (work.name || 'script').replace(/\.[^.]*$/, '') || 'script';
    if (page.cat && key === kept.key) {
      const keptTexts = new Array(page.cat.count).fill(null);
      const keptNames = new Array(page.cat.count).fill(null);
      const keptReviews = new Map();
      for (const e of work.entries) {
        if (e.index >= page.cat.count) continue;
        keptTexts[e.index] = e.text ?? null;
        keptNames[e.index] = e.name ?? null;
        if (e.review) keptReviews.set(e.index, e.review);
      }
      // The Worker writes the marks it holds: the kept ones stand in for
      // the page's while the file is composed, and the page's (none while
      // it offers the rescue, read-only) are given back after.
      await markForReview(page.reviews, keptReviews, keptTexts, keptNames);
      let file = null, format = '';
      try {
        for (format of page.tables.rescueFormats) {
          file = await page.callWith('compose', [format], keptTexts, keptNames);
          if (file.ok) break;
        }
      } finally {
        await markForReview(keptReviews, page.reviews, page.texts, page.names);
      }
      if (file.ok) {
        const name = `${stem}_kept.${format}`;
        page.download(file.bytes, name, 'application/octet-stream');
        status(t('savedTranslation', name));
        return;
      }
    }
    const entries = work.entries.map((e) => ({ index: e.index, text: e.text ?? null, name: e.name ?? null,
                                               ...(e.review ? { review: e.review } : {}) }));
    const name = `${stem}_kept_entries.json`;
    page.download(JSON.stringify({ script: work.name || '', savedAt: new Date(work.savedAt).toISOString(), entries }, null, 1),
                  name, 'application/json');
    status(t('savedTranslation', name));
  }

  // Gives the Worker the marks of review `to` (entry -> { previous,
  // previousLabel }, of these texts and names) in place of `from`.
  async function markForReview(from, to, markedTexts, markedNames) {
    const calls = [];
    for (const i of from.keys()) if (!to.has(i)) calls.push(page.call('clearReview', [i]));
    for (const [i, r] of to) {
      calls.push(page.call('setReview', [i, markedTexts[i], markedNames[i], r.previous || null, r.previousLabel]));
    }
    await Promise.all(calls);
  }

  async function discardRescue() {
    const key = rescueKey;
    if (!(await kept.discardUnheld(key))) { status(t('notDiscarded')); return; }
    QuarlenKeptWork.clearRestoring(key);
    hide('rescue');
    rescueKey = '';
    status(t('discarded'));
    if (page.cat && key === kept.key && kept.holding) {
      setReadOnly(false);
      startKeeping();
    }
  }

  // At the start: a restore that did not finish, of work no tab holds.
  async function findFailedRestore() {
    for (const f of QuarlenKeptWork.failedRestores()) {
      if (!(await QuarlenKeptWork.isHeld(f.key))) { offerRescue(f.key, f.name); return; }
    }
  }

  // Another tab let the open script's work go: this one takes it over.
  function tookOver() {
    showHeld(false);
    setReadOnly(false);
    document.body.dataset.work = 'held';
    status(t('tookOver'));
    offerKeptWork();
  }

  return {
    kept, keep, flushKept, keepInParts, setReadOnly, showHeld, offerKeptWork, restore, downloadRescue, discardRescue,
    findFailedRestore, tookOver,
  };
}
