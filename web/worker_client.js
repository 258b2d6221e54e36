// The page's side of the Worker: the calls to the library, answered in
// turn, and the translations handed over a part at a time.
'use strict';

function quarlenWorkerClient(page) {
  return {};
}
