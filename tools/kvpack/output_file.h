// The package image's place: --out checked to be a regular file of its own before any work (not
// a device, pipe, socket, folder or link, and none of the build's inputs, compared by device and
// inode), the image written unseen beside it and moved into place, and the clean-up of what a
// killed run left there.
#pragma once

#include <string>
#include <vector>

#include "file_util.h"

// One input of a build, for the check that the output is none of them: a file the build reads,
// or a folder it reads from (the output may not lie inside it). option names it in messages
// ("--stub").
struct BuildInput {
  std::string option;
  std::string path;
  bool folder = false;
};

// Checks that outPath can take the image: it names a file (not "dir/" or "dir/."), its folder
// exists, nothing or a regular file is there now (not a symbolic link: in a folder others can
// write to, a link there is an attack), and it is none of the inputs nor inside an input folder.
// False with *error saying which rule it breaks.
bool CheckOutputPath(const std::string& outPath, const std::vector<BuildInput>& inputs,
                     std::string* error);

// The folder a path lies in ("." for a bare name).
std::string ParentDir(const std::string& path);

// Removes the temporary images that killed runs left in folder dir (".kvpack-XXXXXX" files of the
// running user that no live run holds locked); returns their paths.
std::vector<std::string> RemoveLeftoverOutputs(const std::string& dir);

// An image being written beside its final place: a file without a name (O_TMPFILE) where the file
// system allows, else a ".kvpack-XXXXXX" file, locked (flock) while it is open so that another
// run's clean-up leaves it alone. A run killed while it writes leaves nothing behind (or, without
// O_TMPFILE, the locked file for the next run to remove). The named file goes when the owner does
// unless it was placed.
class TempOutput {
 public:
  TempOutput() = default;
  ~TempOutput();
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;
  // Makes the file in the folder of outPath; false with *error.
  bool Create(const std::string& outPath, std::string* error);
  int fd() const { return fd_.Get(); }
  // A path that reads the file as it is now (also while it has no name).
  std::string ReadPath() const;
  // Gives it mode 0755 and its place at outPath, replacing a regular file there (after a last
  // look that nothing else has been put there since the checks). False with *error.
  bool Place(std::string* error);

 private:
  std::string outPath_;
  std::string named_;  // its temporary name, once it has one
  FileDescriptor fd_;
};
