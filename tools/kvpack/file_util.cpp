// File helpers of the package builder.
#include "file_util.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "interrupt.h"

std::string DescribeFileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

bool OpenRegularFile(const std::string& path, bool followLinks, FileDescriptor* fd,
                     struct stat* st, std::string* error) {
  // A look before the open: opening a device can act on it (a tape rewinds).
  int found = followLinks ? stat(path.c_str(), st) : lstat(path.c_str(), st);
  if (found != 0) {
    *error = "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  if (!S_ISREG(st->st_mode)) {
    *error = path + " is " + DescribeFileKind(st->st_mode) + ", not a regular file";
    return false;
  }
  // The check again on the file opened: the name may have been replaced in between. Without
  // O_NONBLOCK a pipe put there would hold the open until a writer comes.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW);
  fd->Reset(open(path.c_str(), flags));
  if (!fd->IsValid()) {
    *error = errno == ELOOP ? path + " is a symbolic link, not a regular file"
                            : "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  if (fstat(fd->Get(), st) != 0) {
    *error = "cannot read " + path + ": " + strerror(errno);
    fd->Reset();
    return false;
  }
  if (!S_ISREG(st->st_mode)) {
    *error = path + " is " + DescribeFileKind(st->st_mode) + ", not a regular file";
    fd->Reset();
    return false;
  }
  return true;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  bytes->clear();
  FileDescriptor fd;
  struct stat st;
  if (!OpenRegularFile(path, true, &fd, &st, error)) return false;
  uint8_t buffer[65536];
  for (;;) {
    ssize_t got = read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR && !Interrupted()) continue;
      *error = "cannot read " + path + ": " + strerror(errno);
      return false;
    }
    if (got == 0) break;
    bytes->insert(bytes->end(), buffer, buffer + got);
  }
  return true;
}

int CloseWritten(FileDescriptor* fd) {
  return close(fd->Release()) != 0 ? errno : 0;
}

int WriteAllToFd(int fd, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t done = write(fd, p, size);
    if (done < 0) {
      if (errno == EINTR && !Interrupted()) continue;
      return errno;
    }
    p += done;
    size -= static_cast<size_t>(done);
  }
  return 0;
}

bool AppendFileToFd(int fd, const std::string& path, std::string* error) {
  FileDescriptor in(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.IsValid()) {
    *error = "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  uint8_t buffer[65536];
  for (;;) {
    ssize_t got = read(in.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR && !Interrupted()) continue;
      *error = "cannot read " + path + ": " + strerror(errno);
      return false;
    }
    if (got == 0) return true;
    int err = WriteAllToFd(fd, buffer, static_cast<size_t>(got));
    if (err != 0) {
      *error = std::string("cannot write the package image: ") + strerror(err);
      return false;
    }
  }
}

bool CopyFileBytes(const std::string& from, const std::string& to, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(from, &bytes, error)) return false;
  FileDescriptor fd(open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.IsValid()) {
    *error = "cannot create " + to + ": " + strerror(errno);
    return false;
  }
  int err = WriteAllToFd(fd.Get(), bytes.data(), bytes.size());
  int closed = CloseWritten(&fd);
  if (err == 0) err = closed;
  if (err != 0) {
    *error = "cannot write " + to + ": " + strerror(err);
    return false;
  }
  return true;
}

void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);
    DIR* dir = opendir(path.c_str());
    if (dir != nullptr) {
      while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        RemoveTree(JoinPath(path, entry->d_name));
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

bool ListFolderNames(const std::string& dir, std::vector<std::string>* names, std::string* error) {
  names->clear();
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) {
    *error = "cannot read the folder " + dir + ": " + strerror(errno);
    return false;
  }
  errno = 0;
  while (struct dirent* entry = readdir(handle)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    names->push_back(entry->d_name);
  }
  int err = errno;
  closedir(handle);
  if (err != 0) {
    *error = "cannot read the folder " + dir + ": " + strerror(err);
    return false;
  }
  return true;
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return std::string();
  return buffer;
}

bool IsInside(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            (folder == "/" || path[folder.size()] == '/'));
}

std::string ProgramDir() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

bool IsTemporaryName(const std::string& name, const char* prefix) {
  size_t length = strlen(prefix);
  if (name.size() != length + 6 || name.compare(0, length, prefix) != 0) return false;
  for (size_t i = length; i < name.size(); i++) {
    char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

namespace {

constexpr const char* kScratchPrefix = "kvpack-";
constexpr const char* kScratchLock = "kvpack.lock";
// A scratch folder without its lock file is taken for a leftover only when neither it nor
// anything directly in it has changed for this long: a live run makes the lock file at once, but
// not in the same step as the folder (and a kvpack of before the lock files makes none).
constexpr time_t kLocklessAgeSeconds = 3600;

// True for "kvpack-" and six characters of mkdtemp's set.
bool IsScratchName(const std::string& name) { return IsTemporaryName(name, kScratchPrefix); }

// The latest modification or change time of the folder open as dir and of its entries.
time_t LatestChange(int dir, const struct stat& folder) {
  time_t latest = std::max(folder.st_mtime, folder.st_ctime);
  DIR* list = fdopendir(dup(dir));
  if (list == nullptr) return time(nullptr);
  while (struct dirent* entry = readdir(list)) {
    struct stat st;
    if (fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      latest = std::max(latest, std::max(st.st_mtime, st.st_ctime));
    }
  }
  closedir(list);
  return latest;
}

// True when path is a scratch folder of the running user that no live run holds: its lock file
// can be locked (the lock is then in *lock, held until the folder is gone), or it has none and is
// old. Nothing is followed through a link.
bool IsLeftoverScratch(const std::string& path, FileDescriptor* lock) {
  struct stat seen, opened;
  if (lstat(path.c_str(), &seen) != 0 || !S_ISDIR(seen.st_mode) || seen.st_uid != geteuid()) {
    return false;
  }
  FileDescriptor dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.IsValid() || fstat(dir.Get(), &opened) != 0 || opened.st_dev != seen.st_dev ||
      opened.st_ino != seen.st_ino) {
    return false;
  }
  lock->Reset(openat(dir.Get(), kScratchLock, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!lock->IsValid()) {
    return errno == ENOENT && time(nullptr) - LatestChange(dir.Get(), opened) > kLocklessAgeSeconds;
  }
  return fstat(lock->Get(), &opened) == 0 && S_ISREG(opened.st_mode) &&
         flock(lock->Get(), LOCK_EX | LOCK_NB) == 0;
}

// Makes the lock file of a new scratch folder and holds it: made under another name, locked,
// then given its name, so that no other run ever sees it unlocked.
bool LockScratch(const std::string& path, FileDescriptor* lock, std::string* error) {
  std::string making = JoinPath(path, "lock.new");
  lock->Reset(open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock->IsValid() || flock(lock->Get(), LOCK_EX | LOCK_NB) != 0 ||
      rename(making.c_str(), JoinPath(path, kScratchLock).c_str()) != 0) {
    *error = "cannot lock the scratch folder " + path + ": " + strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> RemoveLeftoverScratch(const std::string& base) {
  std::vector<std::string> names, removed;
  std::string ignored;
  if (!ListFolderNames(base, &names, &ignored)) return removed;
  for (const std::string& name : names) {
    if (!IsScratchName(name)) continue;
    std::string path = JoinPath(base, name);
    FileDescriptor lock;
    if (!IsLeftoverScratch(path, &lock)) continue;
    RemoveTree(path);
    removed.push_back(path);
  }
  return removed;
}

std::string ScratchBase() {
  const char* tmp = getenv("TMPDIR");
  return (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
}

ScratchDir::~ScratchDir() {
  if (!path_.empty()) {
    RemoveTree(path_);
  }
}

bool ScratchDir::Create(std::string* error) {
  std::string base = ScratchBase();
  std::string templ = JoinPath(base, std::string(kScratchPrefix) + "XXXXXX");
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    *error = "cannot make a scratch folder in " + base + ": " + strerror(errno);
    return false;
  }
  path_ = buffer.data();
  if (path_[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) path_ = JoinPath(cwd, path_);
  }
  return LockScratch(path_, &lock_, error);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}
