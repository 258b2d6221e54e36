// The work typed, kept in the browser's storage (IndexedDB) as it is
// typed: for each script, under its key (quarlenWorkKey), the translation
// of every entry the translator changed, and beside it the entry's text
// in the translation file as it was when they began (its base), so that
// it can be offered back when the same script is opened again, also
// after the tab was closed or the browser crashed, and weighed against
// the file then (restore.js). Work kept before bases were kept has none.
//
// One tab at a time holds a script's work (a Web Lock named after its
// key): only that tab writes it, offers it back or discards it. Another
// tab with the same script shows it read-only and waits for the lock.
// Every write is one transaction, so what is kept is always the state of
// the one tab that holds it; the transaction's requests are made a few at
// a time, each batch from the success of the one before, so that no task
// of the page runs long on a large work.
//
// A write started as the tab is closed may not complete. So when the tab
// is hidden or closed, the entries not yet written are also put, at once,
// into localStorage (stash), under the same key; the next tab to hold the
// work folds them into the store before it offers the work back (fold).
// Each change has a stamp, and each write keeps the stamp of the latest
// change made before it began: a stash older than what the store holds is
// not folded.
'use strict';

// The key a script's work is kept under: its hash. Everything that names
// a script's kept work (the store, the lock, the restore mark) takes it
// from here.
function quarlenWorkKey(hash) { return hash; }

class QuarlenKeptWork {
  // `entry(i)` gives entry i's { text, name, base } (null when it is not
  // work to keep), with `review` ({ previous, previousLabel }) while it is
  // kept for review, `summary()` the open script's { name, translated }.
  constructor(entry, summary) {
    this.entry = entry;
    this.summary = summary;
    this.db = null;
    this.key = '';
    this.holding = false;   // this tab holds the work under `key`
    this.writable = false;  // and what it shows is what is to be kept
    this.unsaved = new Set();
    // Entry -> stamp of its latest change, for every change not yet known
    // to be in the store (those unsaved and those being written).
    this.pending = new Map();
    this.stamp = 0;
    this.stashed = false;   // a stash of this tab's stands in localStorage
    this.timer = 0;
    this.release = null;    // lets the lock go
    this.stopWaiting = null;
    this.writing = Promise.resolve();
    // Called when a write is complete and every change made until then is
    // in the store.
    this.onKept = () => {};
    // Entry -> its base, { text, name }: the entries that are work to keep
    // (typed into, or restored), with the file's text when it began.
    this.bases = new Map();
    // Entry -> { text, name } as the translation file read gave it; null
    // while no file was read for the open script.
    this.file = null;
  }

  // Opens the store; false when the browser keeps nothing for the page.
  open() {
    return new Promise((resolve) => {
      if (!window.indexedDB) { resolve(false); return; }
      const req = indexedDB.open('quarlen', 1);
      req.onupgradeneeded = () => {
        req.result.createObjectStore('scripts', { keyPath: 'hash' });
        req.result.createObjectStore('entries', { keyPath: ['hash', 'index'] });
      };
      req.onsuccess = () => { this.db = req.result; resolve(true); };
      req.onerror = () => resolve(false);
    });
  }

  // From now on the page shows the script whose work is under `key`
  // ('' for none): lets the work it held before go, and asks for this
  // one. Resolves to true when this tab holds it, false when another tab
  // does; then `tookOver` is called once that tab lets it go.
  async use(key, tookOver) {
    await this.flush();
    this.letGo();
    this.key = key;
    if (!key) return false;
    if (!navigator.locks) { this.holding = true; return true; }
    const name = QuarlenKeptWork.lockName(key);
    const held = (lock) => {
      if (!lock) return false;
      this.holding = true;
      return new Promise((resolve) => { this.release = resolve; });
    };
    const got = await new Promise((resolve) => {
      navigator.locks.request(name, { ifAvailable: true }, (lock) => { resolve(!!lock); return held(lock); });
    });
    if (got) return true;
    const abort = new AbortController();
    this.stopWaiting = () => abort.abort();
    navigator.locks.request(name, { signal: abort.signal }, (lock) => {
      this.stopWaiting = null;
      if (this.key !== key) return false;
      const holding = held(lock);
      tookOver();
      return holding;
    }).catch(() => { /* stopped waiting */ });
    return false;
  }

  letGo() {
    clearTimeout(this.timer);
    // Changes the store did not take stay in the stash for the next holder.
    if (this.pending.size) this.stash();
    if (this.stopWaiting) this.stopWaiting();
    if (this.release) this.release();
    this.stopWaiting = null;
    this.release = null;
    this.holding = false;
    this.writable = false;
    this.unsaved.clear();
    // A stash not yet written to the store stays for the next holder.
    this.pending.clear();
    this.stashed = false;
    this.bases.clear();
    this.file = null;
  }

  static lockName(key) { return `quarlen-work:${key}`; }

  // An entry of the store: its text and name, its base ({ text, name }
  // of the file when the work on it began) and its mark of review if it
  // has them.
  static record(hash, index, text, name, review, base) {
    const r = { hash, index, text, name };
    if (review) r.review = review;
    if (base) r.base = base;
    return r;
  }

  // Whether a tab (this one or another) holds the work under `key`.
  static async isHeld(key) {
    if (!navigator.locks) return false;
    const { held } = await navigator.locks.query();
    return held.some((l) => l.name === QuarlenKeptWork.lockName(key));
  }

  // Entry `i` changed: kept within a moment.
  keep(i) { this.keepAll([i]); }

  // How long after a change its write begins, in ms: short, so that what
  // was typed a tenth of a second before the browser was killed is in
  // the store (docs/web.md); a few keys typed within it are one write.
  static get delay() { return 10; }

  // The same for many entries at once.
  keepAll(indices) {
    // Changed at one moment: one stamp for all.
    const stamp = this.nextStamp();
    for (const i of indices) {
      this.unsaved.add(i);
      this.pending.set(i, stamp);
    }
    // A stash stands: it stays what the tab shows.
    if (this.stashed) this.stash();
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.flush(), QuarlenKeptWork.delay);
  }

  // Writes every change not yet kept; resolves once it is. Nothing is
  // written while this tab does not hold the work, or before it is known
  // what of the kept work the tab shows (see writable).
  flush() {
    clearTimeout(this.timer);
    if (!this.db || !this.key || !this.holding || !this.writable || this.unsaved.size === 0) {
      return this.writing;
    }
    const key = this.key;
    // Typing goes on during the write: each entry is written as it is when
    // its turn comes (one typed into after its turn is written again by the
    // next write), with the stamp of its latest change then. The store's
    // stamp is that of the latest change before the write began, which
    // every entry written is at least as new as.
    const indices = Array.from(this.unsaved);
    const stamps = new Float64Array(indices.length);
    const newest = this.stamp;
    this.unsaved.clear();
    const tx = this.db.transaction(['scripts', 'entries'], 'readwrite');
    const entries = tx.objectStore('entries');
    let at = 0;
    // A few requests at a time, about 8 ms of them, each batch from the
    // success of the one before.
    const batch = () => {
      const started = performance.now();
      let last = null;
      while (at < indices.length && (last === null || performance.now() - started < 8)) {
        const index = indices[at];
        stamps[at++] = this.pending.get(index);
        const e = this.entry(index);
        last = e ? entries.put(QuarlenKeptWork.record(key, index, e.text, e.name, e.review, e.base))
                 : entries.delete([key, index]);
      }
      if (at < indices.length) last.onsuccess = batch;
    };
    batch();
    tx.objectStore('scripts').put({ hash: key, savedAt: Date.now(), at: newest, ...this.summary() });
    // Runs each(k) for every entry written, some 8 ms of them a task (the
    // first in this one), then done().
    const eachWritten = (each, done) => {
      let k = 0;
      const part = () => {
        const started = performance.now();
        while (k < indices.length && this.key === key && (k & 1023 || performance.now() - started < 8)) each(k++);
        if (k < indices.length && this.key === key) setTimeout(part, 0);
        else done();
      };
      part();
    };
    this.writing = new Promise((resolve) => {
      // Kept, unless changed again since it was written.
      tx.oncomplete = () => eachWritten((k) => {
        if (this.pending.get(indices[k]) === stamps[k]) this.pending.delete(indices[k]);
      }, () => {
        if (this.key === key && this.stashed) this.stash();
        if (this.pending.size === 0) this.onKept();
        resolve();
      });
      // Written again with the next write.
      tx.onerror = tx.onabort = () => eachWritten((k) => {
        if (this.pending.has(indices[k])) this.unsaved.add(indices[k]);
      }, resolve);
    });
    return this.writing;
  }

  // Stamps increase within the tab and follow the clock between tabs.
  nextStamp() {
    this.stamp = Math.max(Date.now(), this.stamp + 1);
    return this.stamp;
  }

  static stashName(key) { return `quarlen-unsaved:${key}`; }

  // The tab is being hidden or closed: the changes not yet in the store go
  // to localStorage at once, and to the store as ever. Only the tab that
  // holds the work, and shows what is to be kept, writes.
  hidden() {
    this.stash();
    return this.flush();
  }

  // Writes the stash (only the entries not yet in the store), or removes
  // it when nothing is left out of the store.
  stash() {
    if (!this.key || !this.holding || !this.writable) return;
    const name = QuarlenKeptWork.stashName(this.key);
    try {
      if (this.pending.size === 0) {
        if (this.stashed) localStorage.removeItem(name);
        this.stashed = false;
        return;
      }
      const entries = [];
      for (const [index, at] of this.pending) {
        const e = this.entry(index);
        entries.push([index, e ? e.text : null, e ? e.name : null, at, e && e.review ? e.review : null,
                      e && e.base ? e.base : null]);
      }
      localStorage.setItem(name, JSON.stringify({ savedAt: Date.now(), ...this.summary(), entries }));
      this.stashed = true;
    } catch (_) { /* none kept, or too large: the store's write goes on */ }
  }

  // Folds the stash left under the open script's key into the store, then
  // removes it; only for the tab that holds the work. The entries whose
  // change is older than the store's latest write are in the store
  // already, with what came after them.
  async fold() {
    if (!this.db || !this.key || !this.holding) return;
    const key = this.key;
    const name = QuarlenKeptWork.stashName(key);
    let stash = null;
    try { stash = JSON.parse(localStorage.getItem(name)); } catch (_) { /* none, or damaged */ }
    if (!stash || !Array.isArray(stash.entries)) {
      try { localStorage.removeItem(name); } catch (_) { /* none kept */ }
      return;
    }
    const done = await new Promise((resolve) => {
      const tx = this.db.transaction(['scripts', 'entries'], 'readwrite');
      const scripts = tx.objectStore('scripts');
      const entries = tx.objectStore('entries');
      const head = scripts.get(key);
      head.onsuccess = () => {
        const record = head.result || null;
        const since = record && record.at ? record.at : 0;
        const newer = stash.entries.filter((e) => Array.isArray(e) && Number.isInteger(e[0]) && e[3] > since);
        if (newer.length === 0) return;
        let newest = since;
        for (const [index, text, entryName, at, review, base] of newer) {
          // A deleted entry is stashed as null, null and no base.
          if (text == null && entryName == null && !base) entries.delete([key, index]);
          else entries.put(QuarlenKeptWork.record(key, index, text, entryName, review, base));
          newest = Math.max(newest, at);
        }
        scripts.put({ ...(record || {}), hash: key, name: stash.name || (record && record.name) || '',
                      translated: stash.translated, savedAt: stash.savedAt || Date.now(), at: newest });
      };
      tx.oncomplete = () => resolve(true);
      tx.onerror = tx.onabort = () => resolve(false);
    });
    if (done && this.key === key) {
      try { localStorage.removeItem(name); } catch (_) { /* none kept */ }
    }
  }

  // What is kept under `key` (by default the open script's):
  // { savedAt, name, entries: [{ index, text, name, review?, base? }] }, or
  // null. Read in one transaction, a few entries at a time.
  load(key = this.key) {
    if (!this.db || !key) return Promise.resolve(null);
    const tx = this.db.transaction(['scripts', 'entries'], 'readonly');
    const store = tx.objectStore('entries');
    return new Promise((resolve) => {
      let record = null;
      const got = [];
      let count = 64;
      const next = (from) => {
        const req = store.getAll(IDBKeyRange.bound([key, from], [key, Infinity]), count);
        req.onsuccess = () => {
          const part = req.result;
          let units = 0;
          for (const e of part) {
            got.push(e);
            units += (e.text ? e.text.length : 0) + (e.name ? e.name.length : 0);
          }
          if (part.length < count) return;
          // About 256 K characters a batch.
          count = Math.max(16, Math.min(4096, Math.floor((count * 262144) / Math.max(1, units))));
          next(part[part.length - 1].index + 1);
        };
      };
      const head = tx.objectStore('scripts').get(key);
      head.onsuccess = () => { record = head.result || null; };
      next(0);
      tx.oncomplete = () => resolve(record && got.length
        ? { savedAt: record.savedAt, name: record.name, entries: got } : null);
      tx.onerror = tx.onabort = () => resolve(null);
    });
  }

  // The place of a game's script: the game's folder and the script's path
  // in it. A script's work is found by its bytes (its key) and, once the
  // script is patched, by its place, whose record stands among the
  // scripts' under a name no hash has.
  static placeKey(game, path) { return `place:${game}/${path}`; }

  // What was last kept at `place`: { key, script } (the script's bytes,
  // which a merge of its work needs), or null.
  placeOf(place) {
    if (!this.db) return Promise.resolve(null);
    return new Promise((resolve) => {
      const req = this.db.transaction('scripts', 'readonly').objectStore('scripts').get(place);
      req.onsuccess = () => resolve(req.result || null);
      req.onerror = () => resolve(null);
    });
  }

  // The places under `game`'s folder whose work has entries kept: path ->
  // { key, script, entries } (how many). Read a place at a time (a
  // script's bytes each), in one transaction.
  placesWithWork(game) {
    const found = new Map();
    if (!this.db) return Promise.resolve(found);
    const from = QuarlenKeptWork.placeKey(game, '');
    return new Promise((resolve) => {
      const tx = this.db.transaction(['scripts', 'entries'], 'readonly');
      const entries = tx.objectStore('entries');
      const req = tx.objectStore('scripts').openCursor(IDBKeyRange.bound(from, `${from}\uffff`));
      req.onsuccess = () => {
        const cursor = req.result;
        if (!cursor) return;
        const { hash, key, script } = cursor.value;
        if (key && script) {
          const count = entries.count(IDBKeyRange.bound([key, 0], [key, Infinity]));
          count.onsuccess = () => {
            if (count.result) found.set(hash.slice(from.length), { key, script, entries: count.result });
          };
        }
        cursor.continue();
      };
      tx.oncomplete = () => resolve(found);
      tx.onerror = tx.onabort = () => resolve(found);
    });
  }

  // The script at `place` is now the one of `key`, whose bytes are `script`.
  setPlace(place, key, script) {
    if (!this.db) return Promise.resolve(false);
    const tx = this.db.transaction('scripts', 'readwrite');
    tx.objectStore('scripts').put({ hash: place, key, script });
    return new Promise((resolve) => {
      tx.oncomplete = () => resolve(true);
      tx.onerror = tx.onabort = () => resolve(false);
    });
  }

  // Forgets what is kept for the open script, which this tab holds.
  discard() {
    if (!this.holding) return Promise.resolve(false);
    return this.remove(this.key);
  }

  // Forgets what is kept under `key` unless a tab holds it; resolves to
  // whether it was forgotten.
  async discardUnheld(key) {
    if (key === this.key && this.holding) return this.discard();
    if (!navigator.locks) return this.remove(key);
    return navigator.locks.request(QuarlenKeptWork.lockName(key), { ifAvailable: true },
      (lock) => (lock ? this.remove(key) : false));
  }

  remove(key) {
    if (!this.db || !key) return Promise.resolve(false);
    const tx = this.db.transaction(['scripts', 'entries'], 'readwrite');
    tx.objectStore('entries').delete(IDBKeyRange.bound([key, 0], [key, Infinity]));
    // The record stays, without entries, with the stamp of the discard: a
    // stash from before it is not folded back.
    tx.objectStore('scripts').put({ hash: key, savedAt: Date.now(), at: this.nextStamp(), name: '' });
    if (key === this.key) { this.pending.clear(); this.unsaved.clear(); this.stashed = false; }
    try { localStorage.removeItem(QuarlenKeptWork.stashName(key)); } catch (_) { /* none kept */ }
    return new Promise((resolve) => {
      tx.oncomplete = () => resolve(true);
      tx.onerror = tx.onabort = () => resolve(false);
    });
  }

  // A restore under way is marked in localStorage, which is written at
  // once: when the page starts again with the mark still set, restoring
  // that work stopped the page, and it is not restored by itself again.
  static markName(key) { return `quarlen-restoring:${key}`; }

  static markRestoring(key, name) {
    try { localStorage.setItem(QuarlenKeptWork.markName(key), JSON.stringify({ name })); } catch (_) { /* none kept */ }
  }

  static clearRestoring(key) {
    try { localStorage.removeItem(QuarlenKeptWork.markName(key)); } catch (_) { /* none kept */ }
  }

  // The keys whose restore did not finish, with the script's name.
  static failedRestores() {
    const found = [];
    try {
      const prefix = QuarlenKeptWork.markName('');
      for (let k = 0; k < localStorage.length; ++k) {
        const item = localStorage.key(k);
        if (!item.startsWith(prefix)) continue;
        let name = '';
        try { name = JSON.parse(localStorage.getItem(item)).name || ''; } catch (_) { /* a bare mark */ }
        found.push({ key: item.slice(prefix.length), name });
      }
    } catch (_) { /* none kept */ }
    return found;
  }
}
