// The work typed, kept in the browser's storage (IndexedDB) as it is
// typed: for each script, by its hash, the translation of every entry that
// has one, so that it can be offered back when the same script is opened
// again, also after the tab was closed or the browser crashed.
'use strict';

class QuarlenKeptWork {
  // `entry(i)` gives entry i's { text, name } (null when not translated),
  // `summary()` the open script's { name, translated }.
  constructor(entry, summary) {
    this.entry = entry;
    this.summary = summary;
    this.db = null;
    this.hash = '';
    this.unsaved = new Set();
    this.timer = 0;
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

  // From now on the work belongs to the script with this hash.
  use(hash) { this.hash = hash; }

  // Entry `i` changed: kept within a moment.
  keep(i) { this.keepAll([i]); }

  // The same for many entries at once.
  keepAll(indices) {
    for (const i of indices) this.unsaved.add(i);
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.flush(), 150);
  }

  // Writes every change not yet kept; resolves once it is.
  flush() {
    clearTimeout(this.timer);
    if (!this.db || !this.hash || this.unsaved.size === 0) return Promise.resolve();
    const hash = this.hash;
    const tx = this.db.transaction(['scripts', 'entries'], 'readwrite');
    const entries = tx.objectStore('entries');
    for (const index of this.unsaved) {
      const e = this.entry(index);
      if (e) entries.put({ hash, index, text: e.text, name: e.name });
      else entries.delete([hash, index]);
    }
    this.unsaved.clear();
    tx.objectStore('scripts').put({ hash, savedAt: Date.now(), ...this.summary() });
    return new Promise((resolve) => {
      tx.oncomplete = () => { this.onKept(); resolve(); };
      tx.onerror = resolve;
    });
  }

  // What is kept for the script: { savedAt, entries: [{ index, text, name }] },
  // or null.
  async load() {
    if (!this.db || !this.hash) return null;
    const tx = this.db.transaction(['scripts', 'entries'], 'readonly');
    const ask = (req, none) => new Promise((resolve) => {
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => resolve(none);
    });
    const record = await ask(tx.objectStore('scripts').get(this.hash), null);
    const entries = await ask(tx.objectStore('entries').getAll(this.range()), []);
    return record && entries.length ? { savedAt: record.savedAt, entries } : null;
  }

  // Forgets what is kept for the script.
  discard() {
    if (!this.db || !this.hash) return;
    const tx = this.db.transaction(['scripts', 'entries'], 'readwrite');
    tx.objectStore('entries').delete(this.range());
    tx.objectStore('scripts').delete(this.hash);
  }

  range() { return IDBKeyRange.bound([this.hash, 0], [this.hash, Infinity]); }
}
