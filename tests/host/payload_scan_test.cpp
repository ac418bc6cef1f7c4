// The payload walk: one or more folders built at test time from a line per entry, scanned as
// kvpack build scans them; what it takes, what it merges and every problem it finds in one run.
#include "payload_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive_fixture.h"

namespace {

// Makes a tree below dir from lines "f NAME" (a file of a few bytes), "d NAME" (a folder) and
// "l NAME TARGET" (a symbolic link to TARGET, as given).
void MakeTree(const std::string& dir, const std::vector<std::string>& lines) {
  // Each line is a kind letter, a space and the rest. A line of fewer than two characters makes
  // substr throw.
  for (const std::string& line : lines) {
    std::string rest = line.substr(2);
    // The name runs to the first space of rest, or to its end if there is none, so names cannot
    // hold spaces. For "l tosub sub" the path is dir/tosub.
    std::string path = dir + "/" + rest.substr(0, rest.find(' '));
    if (line[0] == 'f') {
      // A fatal assertion here returns only from MakeTree, not from the calling test, which goes
      // on with a partial tree. Every file holds the same two bytes.
      ASSERT_TRUE(WriteFileBytes(path, {'x', '\n'})) << path;
    } else if (line[0] == 'd') {
      ASSERT_EQ(0, mkdir(path.c_str(), 0755)) << path;
    } else {
      // The target is whatever follows the first space, stored as written. A relative target such
      // as ".." resolves from the link's own folder, while an absolute one such as /etc/hostname
      // does not depend on dir.
      ASSERT_EQ(0, symlink(rest.substr(rest.find(' ') + 1).c_str(), path.c_str())) << path;
    }
  }
}

// One table row: the trees to build, the link option, and what the scan must report, with each
// list compared in order.
struct ScanCase {
  const char* name;
  std::vector<std::vector<std::string>> roots;  // the lines of each payload folder
  bool followLinks;
  std::vector<std::string> items;     // "NAME" for files, "NAME/" for folders, "NAME/*" merged
  // Each entry is split at every '|', and each piece must occur somewhere in the problem at the
  // same index. The pieces are not checked for order, so the scratch path that comes before each
  // payload folder's number can sit between them.
  std::vector<std::string> problems;  // parts of each problem ("A|B"), in order
  std::vector<std::string> empty;     // folders reported as holding no files
};

// In the first row e holds only the empty folder inner, and only e is reported, while b/void is
// reported inside b, which holds files. The order A.txt, b/, b/a.txt, b/void/, b/Z.txt shows that
// case is ignored and that a folder comes before its contents.
const ScanCase kCases[] = {
    {"nested folders in case-insensitive order, empty ones named outermost",
     {{"d b", "f b/Z.txt", "f b/a.txt", "f A.txt", "d e", "d e/inner", "d b/void"}},
     false,
     {"A.txt", "b/", "b/a.txt", "b/void/", "b/Z.txt", "e/", "e/inner/"},
     {},
     {"b/void", "e"}},
    {"every problem of one folder in one run",
     {{"f ok.txt", "f Case.txt", "f case.txt", "l dangling nothing-here", "d sub", "f sub/x",
       "l tosub sub", "f con.txt", "f trailing."}},
     false,
     {"ok.txt", "sub/", "sub/x"},
     {"reserved device name", "dangling leads nowhere", "tosub leads to a folder; only links to files",
      "ends a name with a dot", "\"Case.txt\" and \"case.txt\" differ only in case"},
     {}},
    {"a link to a file inside is followed, one leading out is not",
     {{"f real.txt", "l alias.txt real.txt", "l out /etc/hostname"}},
     false,
     {"alias.txt", "real.txt"},
     {"points outside its payload folder"},
     {}},
    {"--follow-links follows folders and refuses a loop",
     {{"d data", "f data/a.txt", "l mirror data", "l data/up ..", "l data/self ."}},
     true,
     {"data/", "data/a.txt", "mirror/", "mirror/a.txt"},
     {"data/self leads back to a folder that holds it", "data/up leads back",
      "mirror/self leads back", "mirror/up leads back"},
     {}},
    {"folders of one name merge across payload folders",
     {{"d docs", "f docs/a.txt", "f top1.txt"}, {"d docs", "f docs/b.txt", "d docs/more", "f docs/more/c"}},
     false,
     {"docs/*", "docs/a.txt", "docs/b.txt", "docs/more/", "docs/more/c", "top1.txt"},
     {},
     {}},
    {"clashes across payload folders name both sources",
     {{"f readme.txt", "f notes", "d Docs", "f Docs/x", "f same"}, {"f README.txt", "d notes", "f notes/y", "d docs", "f docs/x", "f same"}},
     false,
     {},
     {"/0/Docs and |/1/docs would both be \"Docs\" in the package (two folders whose names differ",
      "/0/notes and |/1/notes would both be \"notes\" in the package (a file and a folder",
      "/0/readme.txt and |/1/README.txt would both be \"readme.txt\" in the package (two files",
      "/0/same and |/1/same would both be \"same\" in the package (two files"},
     {}},
    {"case beyond ASCII, in one folder and across payload folders; superscript ports",
     {{"f \u00C9.txt", "f \u00E9.txt", "f \u03A3.txt", "f COM\u00B9", "f lpt\u00B3.log", "f COM0.txt",
       "f COM\u2074"},
      {"f \u03C2.txt", "d \u0416", "f \u0416/a"}, {"d \u0436", "f \u0436/b"}},
     false,
     {"COM\u2074"},
     {"reserved device name \"COM0.txt\"", "reserved device name \"COM\u00B9\"",
      "reserved device name \"lpt\u00B3.log\"",
      "\"\u00C9.txt\" and \"\u00E9.txt\" differ only in case",
      "/0/\u03A3.txt and |/1/\u03C2.txt would both be \"\u03A3.txt\" in the package (two files",
      "/1/\u0416 and |/2/\u0436 would both be \"\u0416\" in the package (two folders whose names "
      "differ"},
     {}},
};

// Each row gets a scratch folder named by its index in kCases, with payload folders 0, 1 and 2
// inside it, which is why expected problems name /0/, /1/ and /2/.
TEST(PayloadScanTest, Cases) {
  for (const ScanCase& c : kCases) {
    // Failures name the row. An ASSERT failure still ends the whole test and skips the rows after
    // it.
    SCOPED_TRACE(c.name);
    std::string base = MakeScratchDir(std::to_string(&c - kCases));
    std::vector<std::string> roots;
    for (size_t i = 0; i < c.roots.size(); i++) {
      roots.push_back(base + "/" + std::to_string(i));
      ASSERT_EQ(0, mkdir(roots.back().c_str(), 0755));
      MakeTree(roots.back(), c.roots[i]);
    }
    ScanOptions options;
    options.followLinks = c.followLinks;
    PayloadScan scan;
    std::string error;
    // Problems inside the folders do not make ScanPayload fail. They are collected in
    // scan.problems while the walk goes on.
    ASSERT_TRUE(ScanPayload(roots, options, &scan, &error)) << error;

    std::vector<std::string> items;
    for (const PayloadItem& item : scan.items) {
      items.push_back(item.name + (item.merged ? "/*" : item.isDir ? "/" : ""));
    }
    EXPECT_EQ(c.items, items);
    // The sizes are asserted first because the loop below indexes scan.problems by the expected
    // row's positions.
    ASSERT_EQ(c.problems.size(), scan.problems.size()) << ::testing::PrintToString(scan.problems);
    // Every row stays under kMaxReportedProblems, so the count and the kept list agree.
    EXPECT_EQ(c.problems.size(), scan.problemCount);
    for (size_t i = 0; i < c.problems.size(); i++) {
      std::string parts = c.problems[i];
      // For "x|y" the first pass takes "x" (bar 1), the second takes "y" (bar npos, set to 3), and
      // then start 4 ends the loop. An entry with no bar is checked once as a whole.
      for (size_t start = 0, bar; start <= parts.size(); start = bar + 1) {
        bar = parts.find('|', start);
        if (bar == std::string::npos) bar = parts.size();
        EXPECT_NE(std::string::npos, scan.problems[i].find(parts.substr(start, bar - start)))
            << "problem " << i << ": " << scan.problems[i];
      }
    }
    EXPECT_EQ(c.empty, scan.emptyFolders);
  }
}

// Twenty-five dangling links, each one a problem, named dangling100 to dangling124 so that all the
// names have one width.
TEST(PayloadScanTest, ProblemsBeyondTheLimitAreCounted) {
  std::string root = MakeScratchDir();
  for (int i = 0; i < 25; i++) {
    ASSERT_EQ(0, symlink("nowhere", (root + "/dangling" + std::to_string(100 + i)).c_str()));
  }
  PayloadScan scan;
  std::string error;
  ASSERT_TRUE(ScanPayload({root}, ScanOptions(), &scan, &error)) << error;
  // Only kMaxReportedProblems messages are kept, assuming that limit is below 25, while
  // problemCount still counts every problem.
  EXPECT_EQ(kMaxReportedProblems, scan.problems.size());
  EXPECT_EQ(25u, scan.problemCount);
}

// Each call is a separate failure. The same scan and error are reused, and only the error's text
// is checked.
TEST(PayloadScanTest, APayloadFolderThatCannotBeUsedStopsTheWalk) {
  std::string root = MakeScratchDir();
  ASSERT_TRUE(WriteFileBytes(root + "/file", {'x'}));
  PayloadScan scan;
  std::string error;
  EXPECT_FALSE(ScanPayload({root, root + "/file"}, ScanOptions(), &scan, &error));
  EXPECT_NE(std::string::npos, error.find("is not a folder")) << error;
  EXPECT_FALSE(ScanPayload({root + "/missing"}, ScanOptions(), &scan, &error));
  EXPECT_NE(std::string::npos, error.find("cannot be used")) << error;
  // root/. names the same folder as root, so it is refused as given twice.
  EXPECT_FALSE(ScanPayload({root, root + "/."}, ScanOptions(), &scan, &error));
  EXPECT_NE(std::string::npos, error.find("is given twice")) << error;
}

// The view 7zz reads: links to what is not merged, a folder of its own (with the first source's
// time) for what is.
TEST(PayloadScanTest, TheViewLinksToTheSourcesAndHoldsMergedFolders) {
  // docs exists in both payload folders and is merged. only exists in the first one alone.
  std::string base = MakeScratchDir();
  std::vector<std::string> roots = {base + "/one", base + "/two"};
  for (const std::string& root : roots) mkdir(root.c_str(), 0755);
  MakeTree(roots[0], {"d docs", "f docs/a.txt", "d only", "f only/x"});
  MakeTree(roots[1], {"d docs", "f docs/b.txt"});
  struct timespec times[2] = {{1234567890, 0}, {1234567890, 0}};
  // The first source's docs gets a fixed time, which the view's own docs folder must take.
  utimensat(AT_FDCWD, (roots[0] + "/docs").c_str(), times, 0);
  PayloadScan scan;
  std::string error;
  ASSERT_TRUE(ScanPayload(roots, ScanOptions(), &scan, &error)) << error;
  std::string view = base + "/view";
  mkdir(view.c_str(), 0700);
  // MakePayloadView fills the freshly made, empty view folder from the scan result.
  ASSERT_TRUE(MakePayloadView(scan, view, &error)) << error;

  struct stat st;
  // lstat does not follow links, so a link to a folder would not pass here: the merged docs must
  // be a real folder.
  ASSERT_EQ(0, lstat((view + "/docs").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(1234567890, st.st_mtim.tv_sec);
  // Files of the merged folder, and the whole unmerged folder, appear as links.
  for (const char* linked : {"docs/a.txt", "docs/b.txt", "only"}) {
    ASSERT_EQ(0, lstat((view + "/" + linked).c_str(), &st)) << linked;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << linked;
  }
  // only/x exists in the view only through the link to the first source's folder.
  EXPECT_EQ(0, access((view + "/only/x").c_str(), R_OK)) << "reached through the link";
}

}  // namespace
