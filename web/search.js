// Search and replace over the translations of one script. A script is
// given as an object of functions over its catalogue and texts, so that
// the same calls serve the open script and, one after the other, every
// script of a game:
//   { count, label(i), speaker(i) ("[name]" or ""), text(i), name(i)
//     (the translations, or null), review(i) (kept for review) }
// A replacement is made only where the library's measure says it fits its
// budget; the others are handed back, each with the library's words.
'use strict';

const QuarlenSearch = {
  // Whether entry `i` of `script` passes `filters`: `speaker` ("[name]",
  // or "" for any) and `review` ('any', 'marked' or 'unmarked').
  keeps(script, i, filters) {
    if (filters.speaker && script.speaker(i) !== filters.speaker) return false;
    if (filters.review === 'marked' && !script.review(i)) return false;
    if (filters.review === 'unmarked' && script.review(i)) return false;
    return true;
  },

  // The speakers of `script`, each once, in the order they first speak.
  speakers(script) {
    const seen = new Set();
    for (let i = 0; i < script.count; ++i) {
      const s = script.speaker(i);
      if (s) seen.add(s);
    }
    return [...seen];
  },

  // Every translated text and name of the entries `filters` keeps that
  // holds `find` (as it is, case and all), with `find` replaced by `by`:
  // [{ entry, isName, before, after }], in script order.
  plan(script, find, by, filters) {
    const out = [];
    if (!find) return out;
    for (let i = 0; i < script.count; ++i) {
      if (!QuarlenSearch.keeps(script, i, filters)) continue;
      for (const isName of [false, true]) {
        const before = isName ? script.name(i) : script.text(i);
        if (before == null || !before.includes(find)) continue;
        out.push({ entry: i, isName, before, after: before.split(find).join(by) });
      }
    }
    return out;
  },

  // The replacements of `find` by `by` in `script` (see plan), each
  // measured by `measureEach(items)`, which takes [[entry, isName, text]]
  // and gives back [{ fits, over, bytes }] as the library measures them.
  // Returns { made, refused }: those that fit, to be put in the fields,
  // and those that do not, each with its `bytes` and `over`, the library's
  // words for how far over.
  async replaceIn(script, find, by, filters, measureEach) {
    const planned = QuarlenSearch.plan(script, find, by, filters);
    const made = [], refused = [];
    const PART = 2000;  // items measured per call
    for (let from = 0; from < planned.length; from += PART) {
      const part = planned.slice(from, from + PART);
      const measured = await measureEach(part.map((r) => [r.entry, r.isName, r.after]));
      part.forEach((r, k) => {
        if (measured[k].fits) made.push(r);
        else refused.push({ ...r, bytes: measured[k].bytes, over: measured[k].over });
      });
    }
    return { made, refused };
  },
};

if (typeof module !== 'undefined' && module.exports) module.exports = { QuarlenSearch };
