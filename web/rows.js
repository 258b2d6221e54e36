// A list that keeps only the rows in sight (and a few around them) in the
// page: each row has the same height, so the row at a scroll position is
// found by division, and rows that leave the view are reused for those that
// come into it. The row that holds the focus stays while it has it.
// Browsers cap an element's height (at about 33.5 million pixels in
// chromium, less in others), so a list taller than MAX_SPAN scrolls a range
// of MAX_SPAN pixels mapped onto all of it: the rows are placed relative to
// the view, at the offset the scroll position stands for.
'use strict';

class QuarlenRows {
  // `viewport` scrolls, `container` holds the rows; `make()` builds a row
  // element, `fill(row, index)` shows entry `index` in it.
  constructor(viewport, container, rowHeight, make, fill) {
    this.viewport = viewport;
    this.container = container;
    this.rowHeight = rowHeight;
    this.make = make;
    this.fill = fill;
    this.view = new Int32Array(0);  // the entries shown, in order
    this.shown = new Map();         // entry -> row element
    this.spare = [];
    this.pending = false;
    this.overscan = 4;
    this.span = 0;                  // the height of the container, in pixels
    viewport.addEventListener('scroll', () => this.schedule(), { passive: true });
    // On a scaled list the browser's own scrolling to a field that takes
    // the focus, or a key, would go the scale's times too far: the row is
    // put in sight first, so that it needs none.
    const inSight = (event) => {
      const row = event.target.closest && event.target.closest('.row');
      if (row && row.dataset.entry !== '' && this.scale() !== 1) this.reveal(Number(row.dataset.entry));
    };
    container.addEventListener('focusin', inSight);
    container.addEventListener('keydown', inSight);
    window.addEventListener('resize', () => this.schedule());
  }

  // Shows these entries (an Int32Array of indices) from the top.
  setView(view, keepScroll) {
    this.view = view;
    this.span = Math.min(view.length * this.rowHeight, QuarlenRows.MAX_SPAN);
    this.container.style.height = `${this.span}px`;
    if (!keepScroll) this.viewport.scrollTop = 0;
    for (const [, row] of this.shown) row.dataset.entry = '';  // refill every row
    this.render(true);
  }

  schedule() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => { this.pending = false; this.render(false); });
  }

  // The position of entry `index` in the view, or -1.
  positionOf(index) {
    const v = this.view;
    let lo = 0, hi = v.length - 1;
    while (lo <= hi) {  // the view is in script order
      const mid = (lo + hi) >> 1;
      if (v[mid] === index) return mid;
      if (v[mid] < index) lo = mid + 1; else hi = mid - 1;
    }
    return -1;
  }

  // Pixels of the whole list per pixel scrolled: 1 unless the list is
  // taller than MAX_SPAN.
  scale() {
    const room = this.viewport.clientHeight;
    const whole = this.view.length * this.rowHeight;
    if (whole <= this.span || this.span <= room) return 1;
    return (whole - room) / (this.span - room);
  }

  // The offset in the whole list of the view's top, in pixels.
  offset() { return this.viewport.scrollTop * this.scale(); }

  // The position in the view of the first row in sight.
  topPosition() {
    return Math.min(this.view.length - 1, Math.floor(this.offset() / this.rowHeight));
  }

  // How many rows the view holds whole.
  rowsInView() { return Math.max(1, Math.floor(this.viewport.clientHeight / this.rowHeight)); }

  // Scrolls entry `index` into the middle of the view, unless all of it is
  // in sight, and renders it.
  reveal(index) {
    const at = this.positionOf(index);
    if (at < 0) return null;
    const top = at * this.rowHeight;
    const vp = this.viewport;
    const offset = this.offset();
    if (top < offset || top + this.rowHeight > offset + vp.clientHeight) {
      const wanted = Math.max(0, top - (vp.clientHeight - this.rowHeight) / 2);
      vp.scrollTop = wanted / this.scale();
    }
    this.render(false);
    return this.shown.get(index) || null;
  }

  // The row element showing entry `index`, if it is in the page.
  rowOf(index) { return this.shown.get(index) || null; }

  // Shows the rows in sight, filling every one anew with `refill`; the
  // time it takes goes to quarlenTimes.renders when a benchmark asks so.
  render(refill) {
    const started = performance.now();
    this.draw(refill);
    const spent = window.quarlenTimes && window.quarlenTimes.renders;
    if (spent && spent.length < 10000) spent.push(performance.now() - started);
  }

  draw(refill) {
    const vp = this.viewport;
    const h = this.rowHeight;
    const offset = this.offset();
    // Where the row at position p stands in the container: p * h, shifted
    // by what the scale adds to the scroll position (nothing at scale 1).
    const shift = vp.scrollTop - offset;
    const first = Math.max(0, Math.floor(offset / h) - this.overscan);
    const last = Math.min(this.view.length - 1,
                          Math.ceil((offset + vp.clientHeight) / h) + this.overscan);
    const wanted = new Set();
    for (let p = first; p <= last; ++p) wanted.add(this.view[p]);
    const focused = document.activeElement && document.activeElement.closest
      ? document.activeElement.closest('.row') : null;
    for (const [index, row] of this.shown) {
      if (wanted.has(index)) continue;
      const at = row === focused ? this.positionOf(index) : -1;
      if (at >= 0) {
        // Out of sight where it stands in the list, as far as the
        // container reaches.
        row.style.top = `${Math.max(0, Math.min(this.span - h, at * h + shift))}px`;
        continue;
      }
      this.shown.delete(index);
      row.remove();
      this.spare.push(row);
    }
    // Rows stand in the page in entry order, so that Tab goes down the list.
    let before = null;
    for (let p = last; p >= first; --p) {
      const index = this.view[p];
      let row = this.shown.get(index);
      if (!row) {
        row = this.spare.pop() || this.make();
        this.shown.set(index, row);
      }
      if (refill || row.dataset.entry !== String(index)) {
        row.dataset.entry = String(index);
        row.style.top = `${p * h + shift}px`;
        this.fill(row, index);
      } else {
        row.style.top = `${p * h + shift}px`;
      }
      if (row.nextSibling !== before || row.parentNode !== this.container) {
        this.container.insertBefore(row, before);
      }
      before = row;
    }
  }
}

// The tallest the container grows, in pixels: well under every browser's
// cap on an element's height.
QuarlenRows.MAX_SPAN = 8000000;
