// Typing: the editor's fields and their byte counts, measured by the
// library as they change, their keys, undo, and the commands that fill
// them (identical lines, replace).
'use strict';

function quarlenTyping(page) {
  return {};
}
