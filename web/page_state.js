// What the page's modules share: the open script's state, read and
// written by them all, its accessors, and the helpers each of them uses.
'use strict';

function quarlenPageState(page) {
  return {};
}
