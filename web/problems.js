// Problems: the flags of what is wrong with an entry and their words in
// its row, and the list of a file's problems, each a link to its field.
'use strict';

function quarlenProblems(page) {
  return {};
}
