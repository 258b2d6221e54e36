// The view: the rows of the open script, their counts, the filters and
// the search, the progress, and the focus moved from entry to entry.
'use strict';

function quarlenView(page) {
  return {};
}
