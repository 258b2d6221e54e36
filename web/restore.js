// The work kept in the browser: offered back when the script opens,
// restored, or rescued as a file when a restore stopped the page.
'use strict';

function quarlenRestore(page) {
  return {};
}
