// The work typed, kept in the browser's storage (IndexedDB) as it is
// typed: for each script, under its key (quarlenWorkKey), the translation
// of every entry that has one, so that it can be offered back when the
// same script is opened again, also after the tab was closed or the
// browser crashed.
//
// One tab at a time holds a script's work (a Web Lock named after its
// key): only that tab writes it, offers it back or discards it. Another
// tab with the same script shows it read-only and waits for the lock.
// Every write is one transaction, so what is kept is always the state of
// the one tab that holds it; the transaction's requests are made a few at
// a time, each batch from the success of the one before, so that no task
// of the page runs long on a large work.
'use strict';

// The key a script's work is kept under: its hash. Everything that names
// a script's kept work (the store, the lock, the restore mark) takes it
// from here.
function quarlenWorkKey(hash) { return hash; }

class QuarlenKeptWork {
  // `entry(i)` gives entry i's { text, name } (null when not translated),
  // `summary()` the open script's { name, translated }.
  constructor(entry, summary) {
    this.entry = entry;
    this.summary = summary;
    this.db = null;
    this.key = '';
    this.holding = false;   // this tab holds the work under `key`
    this.writable = false;  // and what it shows is what is to be kept
    this.unsaved = new Set();
    this.timer = 0;
    this.release = null;    // lets the lock go
    this.stopWaiting = null;
    this.writing = Promise.resolve();
    this.onKept = () => {};  // called when a write is complete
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
    if (this.stopWaiting) this.stopWaiting();
    if (this.release) this.release();
    this.stopWaiting = null;
    this.release = null;
    this.holding = false;
    this.writable = false;
    this.unsaved.clear();
  }

  static lockName(key) { return `quarlen-work:${key}`; }

  // Whether a tab (this one or another) holds the work under `key`.
  static async isHeld(key) {
    if (!navigator.locks) return false;
    const { held } = await navigator.locks.query();
    return held.some((l) => l.name === QuarlenKeptWork.lockName(key));
  }

  // Entry `i` changed: kept within a moment.
  keep(i) { this.keepAll([i]); }

  // The same for many entries at once.
  keepAll(indices) {
    for (const i of indices) this.unsaved.add(i);
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.flush(), 150);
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
    // The entries as they are now: typing goes on during the write.
    const changes = [];
    for (const index of this.unsaved) changes.push([index, this.entry(index)]);
    this.unsaved.clear();
    const tx = this.db.transaction(['scripts', 'entries'], 'readwrite');
    const entries = tx.objectStore('entries');
    let at = 0;
    const batch = () => {
      const started = performance.now();
      let last = null;
      while (at < changes.length && (last === null || performance.now() - started < 8)) {
        const [index, e] = changes[at++];
        last = e ? entries.put({ hash: key, index, text: e.text, name: e.name })
                 : entries.delete([key, index]);
      }
      if (at < changes.length) last.onsuccess = batch;
    };
    batch();
    tx.objectStore('scripts').put({ hash: key, savedAt: Date.now(), ...this.summary() });
    this.writing = new Promise((resolve) => {
      tx.oncomplete = () => { this.onKept(); resolve(); };
      tx.onerror = tx.onabort = () => resolve();
    });
    return this.writing;
  }

  // What is kept under `key` (by default the open script's):
  // { savedAt, name, entries: [{ index, text, name }] }, or null. Read in
  // one transaction, a few entries at a time.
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
    tx.objectStore('scripts').delete(key);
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
