// What the page's modules share: the open script's state, read and
// written by them all, its accessors, and the helpers each of them uses.
// Each module (view.js, typing.js, problems.js, restore.js, files.js) is
// made with this object and adds its own calls to it (app.js).
'use strict';

// The object the modules share, no script open yet.
function quarlenPageState() {
  const $ = (id) => document.getElementById(id);

  const page = {
    cat: null,            // the catalogue the library made of the script
    scriptName: '',
    texts: [],            // translation of each entry's text, or null
    names: [],            // translation of each entry's speaker name, or null
    bytes: new Int32Array(0),  // measured bytes, text and name per entry; -1 none
    flags: new Uint8Array(0),  // problems.js's FLAGS per entry
    marks: new Map(),     // entry -> [[isName, code point, index], ...]
    overs: new Map(),     // slot (as in bytes) -> the library's words for a field over its room
    refusedEntries: new Set(),  // entries of the last refused insertion
    translated: 0,
    refCache: null,       // every reference text as a string, made for searching
    readOnly: true,       // the fields take no typing: another tab holds the work
    touched: new Set(),   // entries changed in this tab since the script opened
    offered: null,        // the kept work offered back, neither restored nor discarded
    reviews: new Map(),   // entry -> { previous, previousLabel }: kept for review
    // The extensions of the translation files the library reads, without
    // their dots (the Worker's formats(), once it answers).
    formats: [],
    // The library's tables (the Worker's tables()): its formats and code
    // pages, which the selects offer, and the bits of a field's problems.
    tables: { formats: [], codepages: [], problemFlags: {}, rescueFormats: [] },
    carries: new Map(),       // entry -> per format (as tables.formats), what it cannot carry, once asked
    carriesAsked: new Map(),  // entry -> the [text, name] whose carries are on the way
    history: new QuarlenHistory(),  // undo and redo, entry by entry
    // For the benchmark and the tests: when things happened.
    times: (window.quarlenTimes = {}),
  };

  page.label = (i) => QuarlenCatalogue.label(page.cat, i);
  page.refText = (i) => QuarlenCatalogue.text(page.cat, i);
  page.refSpeaker = (i) => QuarlenCatalogue.speaker(page.cat, i);
  page.hasSpeaker = (i) => QuarlenCatalogue.hasSpeaker(page.cat, i);
  page.kindOf = (i) => QuarlenCatalogue.kind(page.cat, i);
  page.isTranslated = (i) => page.texts[i] != null || page.names[i] != null;
  page.codepage = () => Number($('codepage').value);
  page.baseName = () => page.scriptName.replace(/\.[^.]*$/, '') || 'script';

  page.status = (message) => { $('status').textContent = message; };
  page.hide = (id) => { $(id).hidden = true; };
  // Tells the page on a whole game (game.js) that the fields changed.
  page.changed = () => document.dispatchEvent(new CustomEvent('quarlen-changed'));

  page.el = (tag, className, parent) => {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (parent) parent.appendChild(e);
    return e;
  };

  // Resolves in a task of its own, letting the page paint and take input;
  // taskStarted() is when that task began.
  let taskStarted = 0;
  page.taskStarted = () => taskStarted;
  page.nextTask = () => new Promise((resolve) => setTimeout(() => {
    taskStarted = performance.now();
    resolve();
  }, 0));

  // Calls each(k) for k in [0, n), in tasks of about 20 ms each, and
  // shown(done) after each task but the last; resolves to false, having
  // stopped, where stopped() says so between two tasks.
  page.eachInParts = async (n, each, shown = () => {}, stopped = () => false) => {
    for (let k = 0; k < n;) {
      const started = performance.now();
      do each(k++); while (k < n && (k & 1023 || performance.now() - started < 20));
      if (k < n) {
        shown(k);
        await page.nextTask();
        if (stopped()) return false;
      }
    }
    return true;
  };

  return page;
}
