// The exit statuses of the three programs, which scripts and the
// translators' batch files test.
#ifndef QUARLEN_APP_EXIT_STATUS_H_
#define QUARLEN_APP_EXIT_STATUS_H_

namespace quarlen {

// Exit statuses of the extractor.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;   // a file could not be read or written
constexpr int kExitUsage = -1;    // wrong argument count; 255 to a POSIX shell

// Exit statuses of the inserter.
constexpr int kInsertDone = 0;        // written (or, with --check, nothing in the way)
constexpr int kInsertProblems = 1;    // a problem with the input, listed; nothing written
constexpr int kInsertBadArguments = 2;

// Exit statuses of the quarlen program, as those of quarlen-insert.
constexpr int kGameDone = kInsertDone;
constexpr int kGameProblems = kInsertProblems;          // a problem with a file, listed
constexpr int kGameBadArguments = kInsertBadArguments;

}  // namespace quarlen

#endif  // QUARLEN_APP_EXIT_STATUS_H_
