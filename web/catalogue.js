// Reading a script's catalogue as the library hands it over (worker.js's
// open): the labels, reference texts and speakers of all entries, each
// kind as one array of characters with the offsets where each entry's
// begin (n + 1 of them), and a kind per entry. The page and the Worker
// both read it, through these functions.
'use strict';

const QuarlenCatalogue = {
  // The string of the UTF-16 units (or Latin-1 bytes) [from, to) of
  // `units`, a few thousand at a time, as a call takes only so many
  // arguments.
  decode(units, from, to) {
    if (to - from <= 8192) return String.fromCharCode.apply(null, units.subarray(from, to));
    let s = '';
    for (let k = from; k < to; k += 8192) {
      s += String.fromCharCode.apply(null, units.subarray(k, Math.min(to, k + 8192)));
    }
    return s;
  },

  // Entry `i`'s label.
  label(cat, i) { return QuarlenCatalogue.decode(cat.labels, cat.labelOffsets[i], cat.labelOffsets[i + 1]); },

  // Entry `i`'s reference text.
  text(cat, i) { return QuarlenCatalogue.decode(cat.texts, cat.textOffsets[i], cat.textOffsets[i + 1]); },

  // Whether entry `i` has a speaker.
  hasSpeaker(cat, i) { return (cat.kinds[i] & 4) !== 0; },

  // Entry `i`'s speaker, "[name]", or '' for none.
  speaker(cat, i) {
    return QuarlenCatalogue.hasSpeaker(cat, i)
      ? QuarlenCatalogue.decode(cat.speakers, cat.speakerOffsets[i], cat.speakerOffsets[i + 1]) : '';
  },

  // Entry `i`'s kind: 0 a message, 1 an e-mail, 2 a choice.
  kind(cat, i) { return cat.kinds[i] & 3; },

  // The script as search.js takes it, over `cat` and the functions that
  // give entry i's translations (null when none) and whether it is kept
  // for review.
  script(cat, text, name, review) {
    return {
      count: cat.count, text, name, review,
      label: (i) => QuarlenCatalogue.label(cat, i),
      speaker: (i) => QuarlenCatalogue.speaker(cat, i),
      reference: (i) => QuarlenCatalogue.text(cat, i),
    };
  },
};

if (typeof module !== 'undefined' && module.exports) module.exports = { QuarlenCatalogue };
