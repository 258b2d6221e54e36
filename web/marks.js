// Control characters and line breaks shown as visible marks, in the page's
// elements only: the text the model holds is never changed, and every
// part is put in as text, never as HTML. A mark is a span of class "ctl"
// whose title names the character (U+000A); a line break's mark is
// followed by the break itself where the element keeps several lines.
'use strict';

const QuarlenMarks = (() => {
  // The characters shown as marks: C0 controls, DEL, C1 controls and the
  // two Unicode line and paragraph separators.
  const CONTROL = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]/;
  const CONTROLS = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]/g;

  // The mark of one such character: its control picture (␀..␟, ␡), ↵ for a
  // line feed, or its code point.
  function markOf(c) {
    const code = c.charCodeAt(0);
    if (code === 0x0a) return '↵';
    if (code < 0x20) return String.fromCharCode(0x2400 + code);
    if (code === 0x7f) return '␡';
    return `<U+${code.toString(16).toUpperCase().padStart(4, '0')}>`;
  }

  // Whether `s` holds a character shown as a mark.
  const has = (s) => s != null && CONTROL.test(s);

  // Fills `element` with `s`, its control characters and line breaks as
  // marks; with `breaks`, a line feed's mark is followed by the line feed.
  function show(element, s, breaks) {
    if (!has(s)) {
      element.textContent = s;
      return;
    }
    element.textContent = '';
    let at = 0;
    for (const m of s.matchAll(CONTROLS)) {
      if (m.index > at) element.appendChild(document.createTextNode(s.slice(at, m.index)));
      const span = document.createElement('span');
      span.className = 'ctl';
      span.textContent = markOf(m[0]);
      span.title = `U+${m[0].charCodeAt(0).toString(16).toUpperCase().padStart(4, '0')}`;
      element.appendChild(span);
      if (breaks && m[0] === '\n') element.appendChild(document.createTextNode('\n'));
      at = m.index + 1;
    }
    if (at < s.length) element.appendChild(document.createTextNode(s.slice(at)));
  }

  return { has, show, markOf };
})();

if (typeof module !== 'undefined' && module.exports) module.exports = { QuarlenMarks };
