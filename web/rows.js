// A list that keeps only the rows in sight (and a few around them) in the
// page, each row as high as its content. A row's height is estimated until
// it has been shown, then measured and remembered; the heights of the view
// are summed in a Fenwick tree, so the top of a position and the position
// at an offset are found in log time however long the list is. Rows that
// leave the view are reused for those that come into it; the row that holds
// the focus stays while it has it.
// The view keeps an anchor (a position and how far the view's top stands
// inside it): when a row's measured height differs from its estimate, the
// rows above the anchor move and the scroll position follows, so what is in
// sight does not jump.
// Browsers cap an element's height (at about 33.5 million pixels in
// chromium, less in others), so a list taller than MAX_SPAN scrolls a range
// of MAX_SPAN pixels mapped onto all of it: the rows are placed relative to
// the view, at the offset the scroll position stands for.
'use strict';

// Sums of the heights of a list's first positions, changed one at a time.
class QuarlenHeights {
  // `n` positions, the height of position p being height(p); with
  // `later`, none summed yet (see build).
  constructor(n, height, later = false) {
    this.n = n;
    this.tree = new Float64Array(n + 1);
    this.height = height;
    this.built = 0;  // the positions summed so far
    this.total = 0;
    if (!later) this.build(n);
  }

  // Sums the heights of the positions up to `to`, after those summed
  // before; the sums hold once all n are.
  build(to) {
    const tree = this.tree, n = this.n, height = this.height;
    for (let i = this.built + 1; i <= to; ++i) {
      tree[i] += height(i - 1);
      const up = i + (i & -i);
      if (up <= n) tree[up] += tree[i];
    }
    this.built = Math.max(this.built, to);
    if (this.built === n) this.total = n ? this.before(n) : 0;
  }

  // The sum of the heights of positions [0, p).
  before(p) {
    let sum = 0;
    for (let i = p; i > 0; i -= i & -i) sum += this.tree[i];
    return sum;
  }

  // Adds `delta` to the height of position p.
  add(p, delta) {
    for (let i = p + 1; i <= this.n; i += i & -i) this.tree[i] += delta;
    this.total += delta;
  }

  // The position whose rows cover `offset`: the last p with before(p) <=
  // offset, at most n - 1 (0 when empty).
  at(offset) {
    let p = 0, rest = offset;
    let step = 1;
    while (step * 2 <= this.n) step *= 2;
    for (; step > 0; step >>= 1) {
      const next = p + step;
      if (next <= this.n && this.tree[next] <= rest) { p = next; rest -= this.tree[next]; }
    }
    return Math.max(0, Math.min(p, this.n - 1));
  }
}

class QuarlenRows {
  // `viewport` scrolls, `container` holds the rows; `make()` builds a row
  // element, `fill(row, index)` shows entry `index` in it; `estimate(index)`
  // is the height expected of entry `index`'s row before it is shown, and
  // `rowHeight` that of every row when there is no `estimate`; `fitted(rows)`
  // is told of the rows just filled, before they are measured.
  constructor(viewport, container, rowHeight, make, fill, estimate, fitted) {
    this.viewport = viewport;
    this.container = container;
    this.rowHeight = rowHeight;
    this.make = make;
    this.fill = fill;
    this.estimate = estimate || (() => rowHeight);
    this.fitted = fitted || (() => {});
    this.view = new Int32Array(0);  // the entries shown, in order
    this.heights = new QuarlenHeights(0, () => 0);
    this.measured = new Map();      // entry -> its row's height, once shown
    this.shown = new Map();         // entry -> row element
    this.spare = [];
    this.pending = false;
    this.overscan = 400;            // pixels of rows made beyond the view, each way
    this.span = 0;                  // the height of the container, in pixels
    this.anchor = 0;                // the position at the view's top
    this.within = 0;                // and how far into it the top stands
    this.seenTop = 0;               // the scroll position the anchor stands for
    this.width = viewport.clientWidth;
    viewport.addEventListener('scroll', () => this.schedule(), { passive: true });
    // On a scaled list the browser's own scrolling to a field that takes
    // the focus, or a key, would go the scale's times too far: the row is
    // put in sight first, so that it needs none.
    const inSight = (event) => {
      const row = this.rowAround(event.target);
      if (row && row.dataset.entry !== '' && this.scale() !== 1) this.reveal(Number(row.dataset.entry));
    };
    container.addEventListener('focusin', inSight);
    container.addEventListener('keydown', inSight);
    // Tab from a row whose neighbour is not made yet (the rows come a frame
    // after the scrolling, and keys may come faster): the neighbour is made
    // now, so that the focus goes to it and not out of the list.
    container.addEventListener('keydown', (event) => {
      if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
      const row = this.rowAround(event.target);
      if (!row || row.dataset.entry === '') return;
      const next = this.positionOf(Number(row.dataset.entry)) + (event.shiftKey ? -1 : 1);
      if (next >= 0 && next < this.view.length && !this.shown.has(this.view[next])) this.reveal(this.view[next]);
    });
    window.addEventListener('resize', () => {
      // Another width wraps every text anew: what was measured no longer holds.
      if (viewport.clientWidth !== this.width) {
        this.width = viewport.clientWidth;
        this.measured.clear();
        this.sum(this.view);
        this.setView(this.view, true);
      } else this.schedule();
    });
    // A row that grows or shrinks in sight (a field typed into, a font
    // loaded): the rows after it move.
    this.resized = typeof ResizeObserver === 'function'
      ? new ResizeObserver(() => this.schedule()) : null;
  }

  // Shows these entries (an Int32Array of indices) from the top, or where
  // the view stands with `keepScroll`.
  setView(view, keepScroll) {
    const anchorEntry = keepScroll && this.view.length ? this.view[this.anchor] : -1;
    // The same view again keeps its heights; another one sums them anew.
    if (view !== this.view) this.sum(view);
    this.resize();
    const at = anchorEntry >= 0 ? this.positionOf(anchorEntry) : -1;
    if (at >= 0) this.anchor = at;
    else {
      this.anchor = 0;
      this.within = 0;
    }
    this.holdAnchor();
    for (const [, row] of this.shown) row.dataset.entry = '';  // refill every row
    this.render(true);
  }

  // Makes `view` the view, its heights those measured or else estimated
  // (`heights`, when given, its estimates summed already), without drawing
  // it: setView(view) then only draws it.
  sum(view, heights) {
    const anchorEntry = this.view.length ? this.view[this.anchor] : -1;
    const estimate = this.estimate;
    this.heights = heights || new QuarlenHeights(view.length, (p) => estimate(view[p]));
    this.view = view;
    for (const [entry, h] of this.measured) {
      const p = this.positionOf(entry);
      if (p >= 0) this.heights.add(p, h - estimate(entry));
    }
    // The anchor stays on its entry where the new view has it.
    const at = anchorEntry >= 0 ? this.positionOf(anchorEntry) : -1;
    this.anchor = Math.max(0, at);
    if (at < 0) this.within = 0;
  }

  // sum(view) with the estimates summed a part at a time, about 20 ms
  // each, `nextTask()` resolving between them; resolves to false, nothing
  // changed, where stopped() says so between two parts.
  async sumInParts(view, nextTask, stopped) {
    const estimate = this.estimate;
    const heights = new QuarlenHeights(view.length, (p) => estimate(view[p]), true);
    while (heights.built < view.length) {
      const started = performance.now();
      do heights.build(Math.min(view.length, heights.built + 4096));
      while (heights.built < view.length && performance.now() - started < 20);
      if (heights.built < view.length) {
        await nextTask();
        if (stopped()) return false;
      }
    }
    this.sum(view, heights);
    return true;
  }

  // The container as high as the list, or MAX_SPAN.
  resize() {
    const span = Math.min(this.heights.total, QuarlenRows.MAX_SPAN);
    if (span !== this.span) {
      this.span = span;
      this.container.style.height = `${span}px`;
    }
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

  // The height of the view in whole pixels that it shows whole: its
  // client height, less the part of a pixel a fractional layout leaves
  // it short of that (which would cut the last row at the end).
  room() {
    const vp = this.viewport;
    return Math.min(vp.clientHeight, Math.floor(vp.getBoundingClientRect().height));
  }

  // Pixels of the whole list per pixel scrolled: 1 unless the list is
  // taller than MAX_SPAN.
  scale() {
    const room = this.viewport.clientHeight;  // as the browser's range of scrolling has it
    const whole = this.heights.total;
    if (whole <= this.span || this.span <= room) return 1;
    return (whole - room) / (this.span - room);
  }

  // The furthest the view's top goes into the whole list.
  maxOffset() { return Math.max(0, this.heights.total - this.room()); }

  // The offset in the whole list of the view's top, in pixels.
  offset() {
    const vp = this.viewport;
    if (vp.scrollTop !== this.seenTop) {
      // Scrolled to the end: the last row whole in sight, whatever part of
      // a pixel the scale or the layout leaves over.
      const atEnd = vp.scrollTop >= vp.scrollHeight - vp.clientHeight - 1;
      this.anchorAt(atEnd ? this.maxOffset() : vp.scrollTop * this.scale());
    }
    return Math.min(this.maxOffset(), this.heights.before(this.anchor) + this.within);
  }

  // Anchors the view at `offset` of the whole list.
  anchorAt(offset) {
    offset = Math.max(0, Math.min(this.maxOffset(), offset));
    this.anchor = this.heights.at(offset);
    this.within = offset - this.heights.before(this.anchor);
    this.seenTop = this.viewport.scrollTop;
  }

  // Scrolls to where the anchor stands now that heights may have changed.
  holdAnchor() {
    const offset = Math.min(this.maxOffset(), this.heights.before(this.anchor) + this.within);
    const vp = this.viewport;
    const wanted = offset / this.scale();
    if (Math.abs(vp.scrollTop - wanted) >= 1) vp.scrollTop = wanted;
    // The browser keeps its scroll position within the container's range.
    if (Math.abs(vp.scrollTop - wanted) >= 1) {
      this.seenTop = -1;
      this.offset();
    } else this.seenTop = vp.scrollTop;
  }

  // The position in the view of the first row in sight.
  topPosition() {
    return Math.min(this.view.length - 1, this.heights.at(this.offset()));
  }

  // How many rows from position `from` (by default the first in sight)
  // down, or `up` to it, the view holds whole: a page of entries, at
  // least one.
  rowsInView(from, up = false) {
    if (from === undefined || from < 0) from = this.topPosition();
    const h = this.heights, room = this.room();
    if (up) {
      const start = h.before(from + 1) - room;
      let q = h.at(Math.max(0, start));
      if (h.before(q) < start) ++q;
      return Math.max(1, from + 1 - q);
    }
    const end = h.before(from) + room;
    let p = h.at(end);
    if (p === this.view.length - 1 && h.before(p + 1) <= end) ++p;
    return Math.max(1, p - from);
  }

  // Scrolls entry `index` into the middle of the view, unless all of it is
  // in sight, and renders it.
  reveal(index) {
    const at = this.positionOf(index);
    if (at < 0) return null;
    const top = this.heights.before(at);
    const h = this.heights.before(at + 1) - top;
    const room = this.room();
    const offset = this.offset();
    if (top < offset || top + h > offset + room) {
      this.anchorAt(Math.max(0, top - Math.max(0, room - h) / 2));
      this.holdAnchor();
    }
    this.render(false);
    return this.shown.get(index) || null;
  }

  // Forgets the heights measured: the entries are others now.
  forget() { this.measured.clear(); }

  // The row element showing entry `index`, if it is in the page.
  rowOf(index) { return this.shown.get(index) || null; }

  // The row that holds `node`, or null.
  rowAround(node) {
    while (node && node.parentNode !== this.container) node = node.parentNode;
    return node || null;
  }

  // The position a move takes position `at` to: 'next', 'previous',
  // 'pageDown', 'pageUp' (by the rows the view holds), 'first' or 'last';
  // -1 for another move or an empty view.
  moved(at, move) {
    const last = this.view.length - 1;
    if (last < 0) return -1;
    switch (move) {
      case 'next': return Math.min(last, at + 1);
      case 'previous': return Math.max(0, at - 1);
      case 'pageDown': return Math.min(last, at + this.rowsInView(at));
      case 'pageUp': return Math.max(0, at - this.rowsInView(at, true));
      case 'first': return 0;
      case 'last': return last;
      default: return -1;
    }
  }

  // Shows the rows in sight, filling every one anew with `refill`; the
  // time it takes goes to quarlenTimes.renders when a benchmark asks so.
  render(refill) {
    const started = performance.now();
    const kept = this.focusedInSight();
    // Rows measured otherwise than estimated move those after them, and
    // may bring others into sight: placed again until all hold.
    for (let k = 0; k < 4; ++k) {
      this.draw(refill && k === 0);
      if (!this.measure()) break;
      this.resize();
      this.holdAnchor();
    }
    if (kept) this.keepInSight(kept);
    const spent = window.quarlenTimes && window.quarlenTimes.renders;
    if (spent && spent.length < 10000) spent.push(performance.now() - started);
  }

  // The row of the focused field where all of it is in sight, on an
  // unscaled list (a scaled one puts the row in sight itself): the
  // browser's scrolling to a field that takes the focus comes before the
  // rows above it are measured, which may push it out again.
  focusedInSight() {
    if (this.scale() !== 1) return null;
    const row = this.rowAround(document.activeElement);
    if (!row || row.dataset.entry === '') return null;
    const r = row.getBoundingClientRect(), v = this.viewport.getBoundingClientRect();
    return r.top >= v.top && r.bottom <= v.bottom ? row : null;
  }

  // Scrolls `row`, which was in sight, back into sight where the rows
  // above it moved it out.
  keepInSight(row) {
    if (!row.isConnected) return;
    const r = row.getBoundingClientRect(), v = this.viewport.getBoundingClientRect();
    let by = 0;
    if (r.bottom > v.bottom) by = r.bottom - v.bottom;
    if (r.top - by < v.top) by = r.top - v.top;
    if (Math.abs(by) < 1) return;
    this.viewport.scrollTop += by;
    this.anchorAt(this.viewport.scrollTop);
  }

  // Takes the heights of the rows in the page; whether any changed.
  measure() {
    let changed = false;
    for (const [index, row] of this.shown) {
      const h = row.getBoundingClientRect().height;
      const p = this.positionOf(index);
      if (p < 0 || h === 0) continue;
      const known = this.heights.before(p + 1) - this.heights.before(p);
      this.measured.set(index, h);
      if (Math.abs(h - known) > 0.01) {
        this.heights.add(p, h - known);
        changed = true;
      }
    }
    return changed;
  }

  draw(refill) {
    const vp = this.viewport;
    const heights = this.heights;
    const offset = this.offset();
    // Where the row at position p stands in the container: its top in the
    // whole list, shifted by what the scale adds to the scroll position
    // (nothing at scale 1), in whole pixels so that rows meet exactly.
    const shift = Math.round(vp.scrollTop - offset);
    const n = this.view.length;
    const first = heights.at(Math.max(0, offset - this.overscan));
    const last = n ? heights.at(offset + vp.clientHeight + this.overscan) : -1;
    const wanted = new Set();
    for (let p = first; p <= last; ++p) wanted.add(this.view[p]);
    const focused = this.rowAround(document.activeElement);
    for (const [index, row] of this.shown) {
      if (wanted.has(index)) continue;
      const at = row === focused ? this.positionOf(index) : -1;
      if (at >= 0) {
        // Out of sight where it stands in the list, as far as the
        // container reaches.
        const h = heights.before(at + 1) - heights.before(at);
        row.style.top = `${Math.max(0, Math.min(this.span - h, heights.before(at) + shift))}px`;
        continue;
      }
      this.shown.delete(index);
      row.remove();
      if (this.resized) this.resized.unobserve(row);
      this.spare.push(row);
    }
    // Rows stand in the page in entry order, so that Tab goes down the list.
    let before = null;
    const filled = [];
    for (let p = last; p >= first; --p) {
      const index = this.view[p];
      let row = this.shown.get(index);
      if (!row) {
        row = this.spare.pop() || this.make();
        this.shown.set(index, row);
      }
      if (refill || row.dataset.entry !== String(index)) {
        row.dataset.entry = String(index);
        this.fill(row, index);
        filled.push(row);
      }
      row.style.top = `${heights.before(p) + shift}px`;
      if (row.nextSibling !== before || row.parentNode !== this.container) {
        this.container.insertBefore(row, before);
        if (this.resized) this.resized.observe(row);
      }
      before = row;
    }
    if (filled.length) this.fitted(filled);
  }
}

// The view of all of `n` entries, in order.
QuarlenRows.all = (n) => {
  const view = new Int32Array(n);
  for (let i = 0; i < n; ++i) view[i] = i;
  return view;
};

// The keys that move in a list, by the moves of moved().
QuarlenRows.MOVES = {
  ArrowDown: 'next', ArrowUp: 'previous', PageDown: 'pageDown', PageUp: 'pageUp', Home: 'first', End: 'last',
};

// The tallest the container grows, in pixels: well under every browser's
// cap on an element's height.
QuarlenRows.MAX_SPAN = 8000000;
