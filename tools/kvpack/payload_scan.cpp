// The payload walk: merged folders, links, every problem in one run, the folder 7zz reads.
#include "payload_scan.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>

#include "format/package_limits.h"
#include "file_util.h"
#include "interrupt.h"
#include "payload_names.h"

namespace {

// A folder of one payload folder: the top of it or a folder below.
struct FolderSource {
  size_t root;       // index of its payload folder
  std::string path;  // through its payload folder, as given
};

// One name found in a folder of one payload folder, with what it is (links followed).
struct Candidate {
  std::string name;  // the last component
  std::string folded;
  size_t root;
  std::string path;
  struct stat st;
};

struct Walker {
  const std::vector<std::string>* roots;
  std::vector<std::string> realRoots;  // resolved, for the links' checks
  ScanOptions options;
  PayloadScan* scan;
  std::vector<std::pair<dev_t, ino_t>> chain;  // the folders being walked, for loops
  bool interrupted;
};

void AddProblem(Walker* w, const std::string& problem) {
  w->scan->problemCount++;
  if (w->scan->problems.size() < kMaxReportedProblems) w->scan->problems.push_back(problem);
}

std::string JoinName(const std::string& rel, const std::string& name) {
  return rel.empty() ? name : rel + "/" + name;
}

// Fills c->st from the entry at c->path, following a link as the options allow. False (with the
// problem recorded) for an entry the package cannot carry.
bool ResolveEntry(Walker* w, const std::string& relName, Candidate* c) {
  std::string reason;
  if (!CheckEntryName(relName, &reason)) {
    AddProblem(w, "the payload name \"" + relName + "\" " + reason);
    return false;
  }
  if (lstat(c->path.c_str(), &c->st) != 0) {
    AddProblem(w, "cannot read " + c->path + ": " + strerror(errno));
    return false;
  }
  if (S_ISLNK(c->st.st_mode)) {
    if (stat(c->path.c_str(), &c->st) != 0) {
      int err = errno;
      AddProblem(w, "the payload link " + c->path +
                        (err == ENOENT  ? " leads nowhere"
                         : err == ELOOP ? " is a loop of links (it leads back to itself)"
                                        : std::string(" cannot be followed: ") + strerror(err)));
      return false;
    }
    if (!w->options.followLinks) {
      std::string target = RealPath(c->path);
      if (!IsInside(target, w->realRoots[c->root])) {
        AddProblem(w, "the payload link " + c->path + " points outside its payload folder (to " +
                          target + "); --follow-links follows it");
        return false;
      }
      if (S_ISDIR(c->st.st_mode)) {
        AddProblem(w, "the payload link " + c->path +
                          " leads to a folder; only links to files are followed without "
                          "--follow-links");
        return false;
      }
    }
  }
  if (S_ISDIR(c->st.st_mode)) return true;
  if (!S_ISREG(c->st.st_mode)) {
    AddProblem(w, c->path + " is not a regular file or folder (a device, socket or pipe cannot be packed)");
    return false;
  }
  // Only that it can be opened for reading: the descriptor goes at once.
  if (!FileDescriptor(open(c->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)).IsValid()) {
    AddProblem(w, "cannot read the payload file " + c->path + ": " + strerror(errno));
    return false;
  }
  return true;
}

// The entries of every source of one folder, sorted by the name Windows sees, then by source.
std::vector<Candidate> ListCandidates(Walker* w, const std::string& rel,
                                      const std::vector<FolderSource>& sources) {
  std::vector<Candidate> candidates;
  for (const FolderSource& source : sources) {
    std::vector<std::string> names;
    std::string error;
    if (!ListFolderNames(source.path, &names, &error)) {
      AddProblem(w, error);
      continue;
    }
    // Problems are found in name order, whatever order the file system lists the names in.
    std::sort(names.begin(), names.end(), NameLessIgnoringCase);
    for (const std::string& name : names) {
      Candidate c;
      c.name = name;
      c.folded = FoldNameCase(name);
      c.root = source.root;
      c.path = JoinPath(source.path, name);
      if (ResolveEntry(w, JoinName(rel, name), &c)) candidates.push_back(c);
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.folded != b.folded) return NameLessIgnoringCase(a.name, b.name);
    if (a.root != b.root) return a.root < b.root;
    return a.name < b.name;
  });
  return candidates;
}

// Names that Windows takes for one: within one payload folder they differ only in case; across
// payload folders they clash unless they are folders of exactly one name (which are merged).
void ReportClash(Walker* w, const std::string& rel, const Candidate& a, const Candidate& b) {
  if (a.root == b.root) {
    AddProblem(w, "the payload names \"" + JoinName(rel, a.name) + "\" and \"" +
                      JoinName(rel, b.name) +
                      "\" differ only in case; Windows would keep only one of them");
    return;
  }
  bool aDir = S_ISDIR(a.st.st_mode), bDir = S_ISDIR(b.st.st_mode);
  std::string kind = aDir != bDir ? "a file and a folder"
                     : aDir       ? "two folders whose names differ in case"
                                  : "two files";
  AddProblem(w, "the payload folders clash: " + a.path + " and " + b.path + " would both be \"" +
                    JoinName(rel, a.name) + "\" in the package (" + kind +
                    "; Windows ignores case)");
}

uint64_t ScanFolder(Walker* w, const std::string& rel, const std::vector<FolderSource>& sources,
                    std::vector<std::string>* emptyBelow);

// Adds the folder item and walks it; a folder already being walked (reached again through a
// link) is a loop and is refused. Returns the number of files below it.
uint64_t EnterFolder(Walker* w, const std::string& relName, const std::vector<const Candidate*>& group,
                     std::vector<std::string>* emptyBelow) {
  for (const Candidate* c : group) {
    auto id = std::make_pair(c->st.st_dev, c->st.st_ino);
    if (std::find(w->chain.begin(), w->chain.end(), id) != w->chain.end()) {
      AddProblem(w, "the payload link " + c->path +
                        " leads back to a folder that holds it (a loop); it cannot be followed");
      return 1;  // not reported as empty
    }
  }
  PayloadItem item;
  item.name = relName;
  item.isDir = true;
  item.source = group.front()->path;
  item.merged = group.size() > 1;
  w->scan->items.push_back(item);
  std::vector<FolderSource> sources;
  for (const Candidate* c : group) {
    sources.push_back({c->root, c->path});
    w->chain.push_back({c->st.st_dev, c->st.st_ino});
  }
  std::vector<std::string> emptyInside;
  uint64_t files = ScanFolder(w, relName, sources, &emptyInside);
  w->chain.resize(w->chain.size() - group.size());
  if (files == 0) {
    emptyBelow->push_back(relName);
  } else {
    emptyBelow->insert(emptyBelow->end(), emptyInside.begin(), emptyInside.end());
  }
  return files;
}

uint64_t ScanFolder(Walker* w, const std::string& rel, const std::vector<FolderSource>& sources,
                    std::vector<std::string>* emptyBelow) {
  if (Interrupted()) {
    w->interrupted = true;
    return 0;
  }
  std::vector<Candidate> candidates = ListCandidates(w, rel, sources);
  uint64_t files = 0;
  for (size_t first = 0; first < candidates.size() && !w->interrupted;) {
    size_t end = first + 1;
    while (end < candidates.size() && candidates[end].folded == candidates[first].folded) end++;
    const Candidate& c = candidates[first];
    std::string relName = JoinName(rel, c.name);
    // One folder of several payload folders merges when every one spells it alike.
    std::vector<const Candidate*> group;
    bool merge = true;
    for (size_t i = first; i < end; i++) {
      const Candidate& other = candidates[i];
      if (!S_ISDIR(other.st.st_mode) || other.name != c.name || (i > first && other.root == c.root)) {
        merge = false;
      }
      group.push_back(&other);
    }
    if (end - first > 1 && !merge) {
      for (size_t i = first + 1; i < end; i++) {
        const Candidate& other = candidates[i];
        bool mergeable = S_ISDIR(c.st.st_mode) && S_ISDIR(other.st.st_mode) &&
                         other.name == c.name && other.root != c.root;
        if (!mergeable) ReportClash(w, rel, c, other);
      }
    } else if (S_ISDIR(c.st.st_mode)) {
      files += EnterFolder(w, relName, group, emptyBelow);
    } else {
      PayloadItem item;
      item.name = relName;
      item.size = static_cast<uint64_t>(c.st.st_size);
      item.modified = c.st.st_mtim;
      item.changed = c.st.st_ctim;
      item.source = c.path;
      w->scan->items.push_back(item);
      w->scan->files++;
      w->scan->bytes += item.size;
      files++;
    }
    first = end;
  }
  return files;
}

std::string ParentName(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return JoinPath(cwd, path);
}

}  // namespace

bool ScanPayload(const std::vector<std::string>& roots, const ScanOptions& options,
                 PayloadScan* scan, std::string* error) {
  *scan = PayloadScan();
  Walker w;
  w.roots = &roots;
  w.options = options;
  w.scan = scan;
  w.interrupted = false;
  std::vector<FolderSource> sources;
  for (size_t i = 0; i < roots.size(); i++) {
    struct stat st;
    if (stat(roots[i].c_str(), &st) != 0) {
      *error = "the payload folder " + roots[i] + " cannot be used: " + strerror(errno);
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      *error = "the payload " + roots[i] + " is not a folder";
      return false;
    }
    w.realRoots.push_back(RealPath(roots[i]));
    for (size_t j = 0; j < i; j++) {
      if (w.realRoots[j] == w.realRoots[i]) {
        *error = "the payload folder " + roots[i] + " is given twice (as " + roots[j] + ")";
        return false;
      }
      // Merged, the inner folder's files would be in the package twice, at two names.
      bool iInJ = IsInside(w.realRoots[i], w.realRoots[j]);
      if (iInJ || IsInside(w.realRoots[j], w.realRoots[i])) {
        const std::string& inner = iInJ ? roots[i] : roots[j];
        const std::string& outer = iInJ ? roots[j] : roots[i];
        *error = "the payload folder " + inner + " lies inside the payload folder " + outer +
                 "; give folders that do not hold one another";
        return false;
      }
    }
    w.chain.push_back({st.st_dev, st.st_ino});
    sources.push_back({i, roots[i]});
  }
  ScanFolder(&w, std::string(), sources, &scan->emptyFolders);
  if (w.interrupted) {
    *error = "interrupted";
    return false;
  }
  return true;
}

std::string DescribeChange(const PayloadItem& item) {
  struct stat st;
  if (stat(item.source.c_str(), &st) != 0) {
    return "the payload file " + item.source + " cannot be read any more: " + strerror(errno);
  }
  std::string what;
  if (static_cast<uint64_t>(st.st_size) != item.size) {
    what = "its size went from " + std::to_string(item.size) + " to " + std::to_string(st.st_size) +
           " bytes";
  } else if (st.st_mtim.tv_sec != item.modified.tv_sec || st.st_mtim.tv_nsec != item.modified.tv_nsec) {
    what = "it was written to";
  } else if (st.st_ctim.tv_sec != item.changed.tv_sec || st.st_ctim.tv_nsec != item.changed.tv_nsec) {
    what = "it was changed (its change time moved)";
  } else {
    return std::string();
  }
  return "the payload file " + item.source + " changed while it was packed (" + what +
         "); pack it when nothing writes to it";
}

bool MakePayloadView(const PayloadScan& scan, const std::string& viewDir, std::string* error) {
  std::set<std::string> ownFolders = {std::string()};  // folders the view holds itself
  std::vector<const PayloadItem*> merged;
  for (const PayloadItem& item : scan.items) {
    if (ownFolders.count(ParentName(item.name)) == 0) continue;  // reached through a link
    std::string at = JoinPath(viewDir, item.name);
    if (item.merged) {
      if (mkdir(at.c_str(), 0700) != 0) {
        *error = "cannot make " + at + ": " + strerror(errno);
        return false;
      }
      ownFolders.insert(item.name);
      merged.push_back(&item);
    } else if (symlink(AbsolutePath(item.source).c_str(), at.c_str()) != 0) {
      *error = "cannot make the link " + at + ": " + strerror(errno);
      return false;
    }
  }
  // Inner folders first: a folder's time changes while entries are made in it.
  for (auto it = merged.rbegin(); it != merged.rend(); ++it) {
    std::string at = JoinPath(viewDir, (*it)->name);
    struct stat st;
    struct timespec times[2];
    if (stat((*it)->source.c_str(), &st) != 0) {
      *error = "cannot read " + (*it)->source + ": " + strerror(errno);
      return false;
    }
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = st.st_mtim;
    if (chmod(at.c_str(), st.st_mode & 07777) != 0 || utimensat(AT_FDCWD, at.c_str(), times, 0) != 0) {
      *error = "cannot set the time of " + at + ": " + strerror(errno);
      return false;
    }
  }
  return true;
}
