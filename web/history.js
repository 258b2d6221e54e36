// Undo and redo of each entry, kept with the page's model of the texts
// rather than in its fields: the rows are reused as the list scrolls, and
// a field's own undo would go with them. A step is one field's value
// before and after; typing in the same field within a moment is one step.
'use strict';

class QuarlenHistory {
  constructor(joinMs = 1000) {
    this.joinMs = joinMs;
    this.entries = new Map();  // entry -> { steps: [...], at: steps done }
  }

  // Forgets every step (another script is open).
  clear() { this.entries.clear(); }

  // Forgets the steps of `entry`, whose fields were given other values
  // from elsewhere (a translation file, the kept work).
  forget(entry) { this.entries.delete(entry); }

  // Records that field `isName` of entry `entry` went from `before` to
  // `after` (null: untranslated). Typing (`typed`) in the same field
  // within joinMs of its last step joins that step.
  record(entry, isName, before, after, typed = true) {
    if (before === after) return;
    let h = this.entries.get(entry);
    if (!h) this.entries.set(entry, (h = { steps: [], at: 0 }));
    h.steps.length = h.at;  // a change after an undo drops what was undone
    const now = Date.now();
    const last = h.steps[h.at - 1];
    if (typed && last && last.typed && last.isName === isName && now - last.time < this.joinMs) {
      last.after = after;
      last.time = now;
      if (last.before === last.after) { h.steps.pop(); h.at -= 1; }
      return;
    }
    h.steps.push({ isName, before, after, typed, time: now });
    h.at += 1;
  }

  // The step to take back for `entry`, as { isName, value }, or null.
  undo(entry) {
    const h = this.entries.get(entry);
    if (!h || h.at === 0) return null;
    const step = h.steps[--h.at];
    step.typed = false;  // what comes after an undo is a step of its own
    return { isName: step.isName, value: step.before };
  }

  // The step to take again for `entry`, as { isName, value }, or null.
  redo(entry) {
    const h = this.entries.get(entry);
    if (!h || h.at === h.steps.length) return null;
    const step = h.steps[h.at++];
    return { isName: step.isName, value: step.after };
  }
}

if (typeof module !== 'undefined' && module.exports) module.exports = { QuarlenHistory };
