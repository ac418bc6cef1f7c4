// The payload of a package: one or more folders (kvpack build --payload, merged), walked once and
// checked whole, with every problem found reported together; and the folder 7zz reads them from.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

// One entry of the payload, as it will be named in the package.
struct PayloadItem {
  std::string name;    // relative to the payload folders, '/' between components
  bool isDir = false;
  uint64_t size = 0;
  std::string source;  // the path it is read from
  bool merged = false;  // a folder that more than one payload folder holds
  // A file's modification and change times when it was scanned, to tell a file that changes
  // while it is packed.
  struct timespec modified = {0, 0}, changed = {0, 0};
};

struct ScanOptions {
  // Follow links to folders too, wherever they lead (a loop is refused). Without it only links to
  // files inside their payload folder are followed.
  bool followLinks = false;
};

// At most this many problems are described; the rest are counted.
constexpr size_t kMaxReportedProblems = 20;

struct PayloadScan {
  std::vector<PayloadItem> items;  // folders before their contents, case-insensitive name order
  std::vector<std::string> problems;  // one line each, at most kMaxReportedProblems
  size_t problemCount = 0;            // all problems found
  std::vector<std::string> emptyFolders;  // folders that hold no file, the outermost of each tree
  uint64_t files = 0;
  uint64_t bytes = 0;
};

// Walks every payload folder (in the order given) and merges them: a folder that several hold is
// one folder of the package. Records as a problem, and goes on: a name the package cannot carry,
// names that Windows takes for the same (ignoring case, a file against a folder too) within a
// folder or across payload folders (naming both sources), a file it cannot read, anything that
// is not a file, a folder or a followed link, a link that leads nowhere, and (see ScanOptions) a
// link it does not follow or a loop. Returns false when
// the walk could not start (a payload that is no folder, one folder given twice) or was
// interrupted, with *error; a scan that found problems returns true with them in scan->problems.
bool ScanPayload(const std::vector<std::string>& roots, const ScanOptions& options,
                 PayloadScan* scan, std::string* error);

// For a file item: empty when the file at its source still has the size and the modification and
// change times it was scanned with; otherwise the sentence that says how it changed (or that it
// is gone). A file written to while 7zz read it would be packed torn.
std::string DescribeChange(const PayloadItem& item);

// Makes viewDir (an empty folder) the payload as 7zz reads it, by the items' names: a link to the
// source of each entry whose parent is the top or a merged folder, and a folder of its own for each
// merged folder, with the modification time and permissions of its first source. Entries below a
// linked folder are reached through that link.
bool MakePayloadView(const PayloadScan& scan, const std::string& viewDir, std::string* error);
