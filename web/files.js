// Files: a script and its translation opened, the translation saved,
// the new script made and downloaded.
'use strict';

function quarlenFiles(page) {
  return {};
}
