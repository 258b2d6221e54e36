// The work kept in the browser: offered back when the script opens,
// weighed against the translation file, restored, or rescued as a file
// when a restore stopped the page.
//
// What is kept of an entry is what the translator made of it and its
// base, the file's text when they began. Offered back with a file, an
// entry is weighed three ways (weigh): where the file still holds the
// base, the kept text comes back as it was; where the file changed too,
// it comes back marked for review with the file's text beside it; where
// it is the file's text, there is nothing to bring back. Work kept
// without bases (before they were kept) is taken as changed in the file
// wherever it differs from it: it never goes over the file unmarked.
'use strict';

// The calls of the kept work over `page` (page_state.js), which it adds to (app.js).
function quarlenRestore(page) {
  const t = QuarlenI18n.t;
  const $ = (id) => document.getElementById(id);
  const { status, nextTask, eachInParts, changed, hide, times, history } = page;

  const kept = new QuarlenKeptWork((i) => {
    const base = kept.bases.get(i);
    return base ? { text: page.texts[i], name: page.names[i], review: page.reviews.get(i), base } : null;
  }, () => ({ name: page.scriptName, translated: page.translated }));
  kept.onKept = () => { times.kept = performance.now(); };

  // Entry `i` as the translation file read gives it (untranslated where
  // no file was read, or the file has none).
  const NONE = { text: null, name: null };
  const fileOf = (i) => (kept.file && kept.file.get(i)) || NONE;
  const same = (a, b) => (a.text ?? null) === (b.text ?? null) && (a.name ?? null) === (b.name ?? null);

  // The translator changed entry `i`: it is work to keep, from the base
  // the file gave it.
  function keep(i) {
    if (!kept.bases.has(i)) kept.bases.set(i, fileOf(i));
    unsaved = true;
    kept.keep(i);
  }
  const flushKept = () => kept.flush();

  // Changes made since the translation was last saved: leaving the page
  // asks first. A game's save says so with 'quarlen-saved' (game.js).
  let unsaved = false;
  const markSaved = () => { unsaved = false; };
  document.addEventListener('quarlen-saved', markSaved);
  window.addEventListener('beforeunload', (e) => {
    if (!unsaved || !page.cat) return;
    e.preventDefault();
    e.returnValue = '';
  });

  // The translation file gave the entries `taken` ({ entry, text, name },
  // already in the fields): it is their base from now on, and what this
  // tab kept of them gives way to it. Kept work on offer is weighed
  // against it anew.
  async function readFromFile(taken) {
    if (!kept.file) kept.file = new Map();
    const given = [];
    await eachInParts(taken.length, (k) => {
      const e = taken[k];
      kept.file.set(e.entry, { text: e.text ?? null, name: e.name ?? null });
      if (kept.bases.delete(e.entry)) given.push(e.entry);
    });
    // Not kept now, so deleted from the store.
    if (kept.writable && given.length) await keepInParts(given);
    if (page.offered) await describeOffer(page.offered);
  }

  // How kept entry `e` stands against the fields (the file's text, where
  // this tab changed nothing): 'same' (nothing to bring back), 'typed'
  // (the file still holds its base, or no file was read: it comes back
  // as kept) or 'both' (the file changed too, or its base is not known:
  // it comes back marked for review).
  function weigh(e) {
    const i = e.index;
    const now = { text: page.texts[i], name: page.names[i] };
    if (same(e, now) && !!e.review === page.reviews.has(i)) return 'same';
    if (!kept.file) return 'typed';
    if (same(e, now)) return 'typed';
    return e.base && same(e.base, now) ? 'typed' : 'both';
  }

  // The counts of `work`'s entries by how they stand: { typed, both }.
  async function weighAll(work) {
    const counts = { typed: 0, both: 0, same: 0 };
    const entries = work.entries;
    await eachInParts(entries.length, (k) => {
      if (entries[k].index < page.cat.count) ++counts[weigh(entries[k])];
    });
    return counts;
  }

  // Says what `work` would bring back, or, where it brings back nothing
  // (all of it is what the file holds), takes it back from the offer.
  async function describeOffer(work) {
    const key = kept.key;
    const { typed, both } = await weighAll(work);
    if (kept.key !== key || page.offered !== work) return;
    if (typed + both === 0) {
      page.offered = null;
      hide('restore');
      settled(key);
      await startKeeping(work.entries.map((e) => e.index).filter((i) => !kept.bases.has(i)));
      return;
    }
    const when = new Date(work.savedAt).toLocaleString(QuarlenI18n.language);
    $('restore-text').textContent = kept.file ? t('restoreOfferWeighed', when, typed + both, both)
      : t('restoreOfferTyped', when, typed);
    $('restore').hidden = false;
  }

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
    $('restore-yes').onclick = () => restore(work, true);
    $('restore-no').onclick = async () => {
      page.offered = null;
      hide('restore');
      if (await kept.discard()) status(t('discarded'));
      settled(key);
      startKeeping();
    };
    await describeOffer(work);
  }

  // From now on what the tab shows is what is kept: the work of this tab
  // is written, and the entries `dropped` (no longer work) deleted.
  async function startKeeping(dropped = []) {
    kept.writable = true;
    const key = kept.key;
    await nextTask();
    if (kept.key !== key) return;
    await keepInParts([...kept.bases.keys()].concat(dropped));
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

  // Puts the kept entries into the fields as they weigh (see weigh): over
  // what the tab shows (`over`), or only where this tab changed nothing.
  // Resolves to how many came back.
  async function restore(work, over) {
    page.offered = null;
    hide('restore');
    const key = kept.key;
    QuarlenKeptWork.markRestoring(key, page.scriptName);
    let n = 0;
    const entries = work.entries;
    const dropped = [];
    await eachInParts(entries.length, (k) => {
      const e = entries[k];
      const i = e.index;
      if (i >= page.cat.count || (!over && page.touched.has(i))) return;
      const how = weigh(e);
      if (how === 'same') {
        if (!kept.bases.has(i)) dropped.push(i);
        return;
      }
      // The file's text, beside the kept one where both changed.
      const file = { text: page.texts[i], name: page.names[i] };
      page.texts[i] = e.text ?? null;
      page.names[i] = e.name ?? null;
      history.forget(i);
      kept.bases.set(i, fileOf(i));
      // Kept for review: the mark comes back with it.
      const review = how === 'both'
        ? { previous: (file.name != null ? `[${file.name}]` : '') + (file.text ?? ''), previousLabel: t('inTheFile'),
            file: true }
        : e.review;
      if (review) {
        page.reviews.set(i, review);
        page.call('setReview', [i, page.texts[i], page.names[i], review.previous || null, review.previousLabel]);
      } else if (page.reviews.delete(i)) {
        page.call('clearReview', [i]);
      }
      ++n;
    }, (done) => status(t('restoring', Math.floor((100 * done) / entries.length))));
    await nextTask();
    await page.remeasure();
    if (n) {
      unsaved = true;
      changed();
    }
    QuarlenKeptWork.clearRestoring(key);
    settled(key);
    if (kept.key !== key) return n;
    await startKeeping(dropped);
    status(t(over ? 'restored' : 'restoredUnder', n));
    times.restored = performance.now();
    return n;
  }

  // The work kept under `key` is no longer on offer (restored, discarded,
  // or nothing in it to bring back): the game's page hears of it.
  const settled = (key) => document.dispatchEvent(new CustomEvent('quarlen-kept-settled', { detail: { key } }));

  // What a game's page (game.js) asks: the work on offer for the open
  // script restored, resolving to how many entries came back (null when
  // none is on offer).
  window.quarlenKept = {
    restoreOffered: () => (page.offered ? restore(page.offered, true) : Promise.resolve(null)),
    offered: () => !!page.offered,
  };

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
    kept, keep, flushKept, keepInParts, readFromFile, markSaved, setReadOnly, showHeld, offerKeptWork, restore, downloadRescue, discardRescue,
    findFailedRestore, tookOver,
  };
}
