// File helpers of the package builder: whole-file reads and writes, a scratch folder that removes
// itself, recursive removal, the folder of the running program.
#pragma once

#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/unique_handle.h"

struct FileDescriptorTraits {
  static int Empty() { return -1; }
  static bool IsValid(int fd) { return fd >= 0; }
  static void Close(int fd) { close(fd); }
};
// An open file descriptor, closed when its owner goes. Where a write must be known to have
// reached the file, CloseWritten closes it and reports the result instead.
typedef UniqueHandle<int, FileDescriptorTraits> FileDescriptor;

// Closes a descriptor written to; 0 or the errno value of a failed close.
int CloseWritten(FileDescriptor* fd);

// "a folder", "a named pipe (FIFO)", "a device", "a socket", "a symbolic link": what a file of
// that mode is, for messages that refuse it.
std::string DescribeFileKind(mode_t mode);

// Opens an input file for reading: only a regular file, checked before the open and again on the
// open descriptor (fstat), opened without blocking (a pipe or device named as an input never
// holds kvpack up) and, without followLinks, not through a symbolic link. *st describes the open
// file. On failure *error names the file and what it is or why it cannot be opened.
bool OpenRegularFile(const std::string& path, bool followLinks, FileDescriptor* fd,
                     struct stat* st, std::string* error);

// Reads a whole regular file (see OpenRegularFile). On failure *error names the file and the reason.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// Writes size bytes to an open descriptor, retrying short writes. Returns 0 or an errno value.
int WriteAllToFd(int fd, const void* data, size_t size);

// Appends the whole file at path to an open descriptor.
bool AppendFileToFd(int fd, const std::string& path, std::string* error);

// Copies a file's bytes to a new file (mode 0644), replacing it if it exists.
bool CopyFileBytes(const std::string& from, const std::string& to, std::string* error);

// Removes a file or a folder with everything below it; symbolic links are removed, not followed.
// Folders are made writable first (a scratch folder may hold folders without write permission).
void RemoveTree(const std::string& path);

// The names in a folder (without "." and ".."), in the order the file system gives them. On
// failure *error names the folder and the reason.
bool ListFolderNames(const std::string& dir, std::vector<std::string>* names, std::string* error);

// The path with every link resolved; empty when it cannot be resolved.
std::string RealPath(const std::string& path);

// True when path is folder or lies below it (both resolved paths).
bool IsInside(const std::string& path, const std::string& folder);

// The folder that holds the running program (from /proc/self/exe), without a trailing slash.
std::string ProgramDir();

// True when name is prefix and six characters of mkdtemp's set (letters and digits): the names of
// kvpack's scratch folders and temporary images.
bool IsTemporaryName(const std::string& name, const char* prefix);

// The folder scratch folders are made in: $TMPDIR, or /tmp.
std::string ScratchBase();

// Removes the scratch folders ("kvpack-XXXXXX") in base that killed runs left: only folders of
// the running user, not followed through links, whose lock file no live run holds (or, without a
// lock file, where nothing has changed for an hour). Returns their paths.
std::vector<std::string> RemoveLeftoverScratch(const std::string& base);

// A folder made with mkdtemp under ScratchBase(); removed with its contents when the owner goes.
// While it lives, its lock file (kvpack.lock) is held locked (flock), which tells a later run's
// RemoveLeftoverScratch that it is in use: a lock ends with the process that held it, however
// that ends, which a process id, reused by another process, would not tell. Not copyable.
class ScratchDir {
 public:
  ScratchDir() = default;
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // Makes the folder; false with *error on failure.
  bool Create(std::string* error);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  FileDescriptor lock_;
};

// Joins two path parts with one '/'.
std::string JoinPath(const std::string& dir, const std::string& name);
