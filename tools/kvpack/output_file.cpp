// The package image's place: checks of --out, the unseen temporary image, leftovers.
#include "output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <utility>

namespace {

// Temporary images are named with this prefix. RemoveLeftoverOutputs removes only files whose
// names match it.
constexpr const char* kTempPrefix = ".kvpack-";

// Files are compared by device and inode, so two paths to one file match.
typedef std::pair<dev_t, ino_t> FileId;

// True for a path whose last component names a folder: "dir/", "dir/.", "..".
bool NamesFolder(const std::string& path) {
  // An empty path, a trailing slash, and a last component of "." or ".." all name folders. A bare
  // ".." counts too, since the whole path is then its last component.
  if (path.empty() || path.back() == '/') return true;
  size_t slash = path.rfind('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  return last == "." || last == "..";
}

// The device and inode of the folder at path and of every folder above it.
bool FolderChain(const std::string& folder, std::vector<FileId>* chain) {
  // The walk starts from the resolved path. Each parent is recorded up to and including "/": for
  // /home/u the chain is /home/u, /home and /.
  std::string real = RealPath(folder);
  if (real.empty()) return false;
  for (;;) {
    struct stat st;
    if (stat(real.c_str(), &st) != 0) return false;
    chain->push_back({st.st_dev, st.st_ino});
    if (real == "/") return true;
    real = ParentDir(real);
  }
}

// What is at outPath now: nothing or a regular file; false with *error for anything else.
bool CheckOutputTarget(const std::string& outPath, struct stat* st, bool* exists,
                       std::string* error) {
  *exists = lstat(outPath.c_str(), st) == 0;
  if (!*exists) {
    if (errno == ENOENT) return true;
    *error = "cannot use " + outPath + ": " + strerror(errno);
    return false;
  }
  if (S_ISLNK(st->st_mode)) {
    *error = "--out " + outPath + " is a symbolic link; kvpack neither writes through a link nor "
             "replaces one (remove it or give another path)";
    return false;
  }
  if (!S_ISREG(st->st_mode)) {
    *error = "--out " + outPath + " is " + DescribeFileKind(st->st_mode) +
             "; kvpack writes the image only as a regular file";
    return false;
  }
  return true;
}

// The input that the output is or lies in, as "is the --stub file" or "lies inside the
// --payload folder d"; empty when none.
std::string OverlapWith(const std::vector<BuildInput>& inputs, const std::vector<FileId>& chain,
                        bool exists, const struct stat& out) {
  // Inputs that are empty or cannot be stat'ed are skipped. For a folder input, the output is
  // inside it when the input appears in the output folder's chain. A file input can match only an
  // output that already exists.
  for (const BuildInput& input : inputs) {
    struct stat st;
    if (input.path.empty() || stat(input.path.c_str(), &st) != 0) continue;
    FileId id = {st.st_dev, st.st_ino};
    if (input.folder || S_ISDIR(st.st_mode)) {
      for (const FileId& folder : chain) {
        if (folder == id) return "lies inside the " + input.option + " folder " + input.path;
      }
    } else if (exists && id == FileId(out.st_dev, out.st_ino)) {
      return "is the " + input.option + " file " + input.path + " (one of the build's inputs)";
    }
  }
  return std::string();
}

// Six characters of a temporary name.
std::string RandomSuffix() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {0};
  // If getrandom fails or returns fewer bytes, the bytes are derived from the process id and the
  // time, shifting 5 bits per byte. A name that is already taken is retried in Place.
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    unsigned value = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(time(nullptr));
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(value >>= 5);
  }
  std::string suffix;
  // sizeof kChars counts the terminator, so each byte maps onto 62 characters by modulo.
  for (unsigned char b : bytes) suffix.push_back(kChars[b % (sizeof kChars - 1)]);
  return suffix;
}

bool IsTempName(const std::string& name) { return IsTemporaryName(name, kTempPrefix); }

}  // namespace

// "a/b" gives "a", "/b" gives "/", "b" gives ".", and "a/" gives "a".
std::string ParentDir(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool CheckOutputPath(const std::string& outPath, const std::vector<BuildInput>& inputs,
                     std::string* error) {
  // The folder is checked before the target. The chain is built from the folder, because the
  // output itself may not exist yet.
  if (NamesFolder(outPath)) {
    *error = "--out " + outPath + " names a folder; give the path of the image file";
    return false;
  }
  std::string folder = ParentDir(outPath);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    *error = "cannot write " + outPath + ": its folder " + folder + " cannot be used: " +
             strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = "cannot write " + outPath + ": " + folder + " is not a folder";
    return false;
  }
  bool exists = false;
  // st now holds the existing output's identity for OverlapWith. When nothing is there, st still
  // holds the folder's data, which OverlapWith ignores because exists is false.
  if (!CheckOutputTarget(outPath, &st, &exists, error)) return false;
  std::vector<FileId> chain;
  if (!FolderChain(folder, &chain)) {
    *error = "cannot write " + outPath + ": its folder " + folder + " cannot be resolved";
    return false;
  }
  std::string overlap = OverlapWith(inputs, chain, exists, st);
  if (!overlap.empty()) {
    *error = "--out " + outPath + " " + overlap + "; the image cannot replace or join its inputs";
    return false;
  }
  return true;
}

std::vector<std::string> RemoveLeftoverOutputs(const std::string& dir) {
  std::vector<std::string> names, removed;
  std::string ignored;
  // A folder that cannot be listed yields no removals and no error.
  if (!ListFolderNames(dir, &names, &ignored)) return removed;
  for (const std::string& name : names) {
    if (!IsTempName(name)) continue;
    std::string path = JoinPath(dir, name);
    struct stat seen, opened;
    // Only regular files of the effective user are considered; lstat makes links skip.
    if (lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode) || seen.st_uid != geteuid()) continue;
    // O_NOFOLLOW and the device/inode comparison ensure the opened file is the one just checked
    // with lstat.
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsValid() || fstat(fd.Get(), &opened) != 0 || opened.st_dev != seen.st_dev ||
        opened.st_ino != seen.st_ino) {
      continue;
    }
    // A live run holds its temporary image locked; the lock is kept until the name is gone.
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (unlink(path.c_str()) == 0) removed.push_back(path);
  }
  return removed;
}

TempOutput::~TempOutput() {
  // Only a named temporary that was not placed is removed here.
  if (!named_.empty()) unlink(named_.c_str());
}

bool TempOutput::Create(const std::string& outPath, std::string* error) {
  outPath_ = outPath;
  std::string dir = ParentDir(outPath);
  // O_TMPFILE makes a file that has no name in dir. EOPNOTSUPP, EISDIR and EINVAL mean it is
  // unavailable, so the named fallback follows; other errors end Create.
  fd_.Reset(open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
  if (!fd_.IsValid()) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      *error = "cannot create a file beside " + outPath + ": " + strerror(errno);
      return false;
    }
    // Without unnamed files: a named one, locked at once.
    std::string templ = JoinPath(dir, std::string(kTempPrefix) + "XXXXXX");
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    // mkostemp replaces the XXXXXX and creates the file exclusively, so it never reuses an
    // existing name.
    fd_.Reset(mkostemp(buffer.data(), O_CLOEXEC));
    if (!fd_.IsValid()) {
      *error = "cannot create a file beside " + outPath + ": " + strerror(errno);
      return false;
    }
    named_ = buffer.data();
  }
  if (flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
    *error = "cannot lock the file being written beside " + outPath + ": " + strerror(errno);
    return false;
  }
  return true;
}

std::string TempOutput::ReadPath() const {
  // The /proc/self/fd path reaches the file through its descriptor, so it works even when the file
  // has no name. Place links that path to a real name.
  return "/proc/self/fd/" + std::to_string(fd_.Get());
}

bool TempOutput::Place(std::string* error) {
  // The mode is set before the file becomes visible at outPath.
  if (fchmod(fd_.Get(), 0755) != 0) {
    *error = "cannot write " + outPath_ + ": " + strerror(errno);
    return false;
  }
  std::string dir = ParentDir(outPath_);
  // The loop runs only for an unnamed file. It links the file under a random ".kvpack-" name and
  // retries on EEXIST until attempt exceeds 100.
  for (int attempt = 0; named_.empty(); attempt++) {
    std::string name = JoinPath(dir, kTempPrefix + RandomSuffix());
    if (linkat(AT_FDCWD, ReadPath().c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      named_ = name;
    } else if (errno != EEXIST || attempt > 100) {
      *error = "cannot write " + outPath_ + ": " + strerror(errno);
      return false;
    }
  }
  struct stat st;
  bool exists = false;
  // A last check just before rename catches a link or non-regular file put at outPath since
  // CheckOutputPath. rename replaces a regular file there in one step.
  if (!CheckOutputTarget(outPath_, &st, &exists, error)) return false;
  if (rename(named_.c_str(), outPath_.c_str()) != 0) {
    *error = "cannot write " + outPath_ + ": " + strerror(errno);
    return false;
  }
  // The temporary name is gone after rename, so it is cleared and the destructor does not unlink
  // it.
  named_.clear();
  return true;
}
