// A list that keeps only the rows in sight (and a few around them) in the
// page: each row has the same height, so the row at a scroll position is
// found by division, and rows that leave the view are reused for those that
// come into it. The row that holds the focus stays while it has it.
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
    viewport.addEventListener('scroll', () => this.schedule(), { passive: true });
    window.addEventListener('resize', () => this.schedule());
  }

  // Shows these entries (an Int32Array of indices) from the top.
  setView(view, keepScroll) {
    this.view = view;
    this.container.style.height = `${view.length * this.rowHeight}px`;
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

  // Scrolls entry `index` into the middle of the view and renders it.
  reveal(index) {
    const at = this.positionOf(index);
    if (at < 0) return null;
    const top = at * this.rowHeight;
    const vp = this.viewport;
    if (top < vp.scrollTop || top + this.rowHeight > vp.scrollTop + vp.clientHeight) {
      vp.scrollTop = Math.max(0, top - (vp.clientHeight - this.rowHeight) / 2);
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
    const first = Math.max(0, Math.floor(vp.scrollTop / h) - this.overscan);
    const last = Math.min(this.view.length - 1,
                          Math.ceil((vp.scrollTop + vp.clientHeight) / h) + this.overscan);
    const wanted = new Set();
    for (let p = first; p <= last; ++p) wanted.add(this.view[p]);
    const focused = document.activeElement && document.activeElement.closest
      ? document.activeElement.closest('.row') : null;
    for (const [index, row] of this.shown) {
      if (wanted.has(index) || (row === focused && this.positionOf(index) >= 0)) continue;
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
        row.style.top = `${p * h}px`;
        this.fill(row, index);
      } else {
        row.style.top = `${p * h}px`;
      }
      if (row.nextSibling !== before || row.parentNode !== this.container) {
        this.container.insertBefore(row, before);
      }
      before = row;
    }
  }
}
