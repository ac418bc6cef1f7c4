// File helpers of the package builder.
#include "file_util.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "interrupt.h"

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  bytes->clear();
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsValid()) {
    *error = "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd.Get(), &st) != 0) {
    *error = "cannot read " + path + ": " + strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path + (S_ISDIR(st.st_mode) ? " is a folder, not a file" : " is not a regular file");
    return false;
  }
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

ScratchDir::~ScratchDir() {
  if (!path_.empty()) {
    RemoveTree(path_);
  }
}

bool ScratchDir::Create(std::string* error) {
  const char* tmp = getenv("TMPDIR");
  std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  std::string templ = JoinPath(base, "kvpack-XXXXXX");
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
  return true;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}
