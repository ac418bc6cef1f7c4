// Making 7z archives with the 7zz program, and the one archive 7zz cannot make: an empty one.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

// Looks for an executable file named name in the folders of $PATH. Returns its path, or an empty
// text when there is none.
std::string FindOnPath(const std::string& name);

// Receives the percentages 7zz reports while it works (0 to 100, as 7zz counts its input bytes).
struct ProgressSink {
  void (*onPercent)(void* context, unsigned percent);
  void* context;
};

// Runs argv[0] (a path) with the arguments in folder cwd, its standard output and error into
// logPath, and waits for it. With a progress sink, its standard output goes through a pipe instead,
// read for the "NN%" of 7zz's progress display (-bsp1), and only its standard error into logPath.
// Returns true when it ran and exited 0; otherwise *error says how it failed and quotes the last
// lines of its log.
bool RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                const std::string& logPath, const ProgressSink* progress, std::string* error);

// Writes a valid 7z archive without entries: the 32-byte start header with a next header of
// size 0 and the start-header CRC over it.
bool WriteEmptyArchive(const std::string& path, std::string* error);

struct SevenZipTool {
  std::string program;  // path of 7zz
  std::string logPath;  // where its output goes
};

// The 7zz level kvpack uses unless told otherwise (--level), and the highest.
constexpr unsigned kDefaultLevel = 9;
constexpr unsigned kMaxLevel = 9;

struct PayloadArchiveSettings {
  uint32_t blockMiB = 0;          // the cap of a solid block
  unsigned level = kDefaultLevel;  // 0 (stored) to 9
  const ProgressSink* progress = nullptr;  // 7zz's progress, when wanted
};

// Makes the payload archive at archivePath from the entries named in listPath (UTF-8, one
// relative name per line, folders before what they hold), run inside root. Modification times
// and attributes are stored (see the README), times to 100 ns, no access or creation times. The
// header is left plain (-mhc=off) for RewriteArchiveHeader.
bool MakePayloadArchive(const SevenZipTool& tool, const std::string& root,
                        const std::string& listPath, const PayloadArchiveSettings& settings,
                        const std::string& archivePath, std::string* error);

// Adds one member of folder dir to the runtime archive (created by the first call) as a block of
// its own: LZMA with a 1 MiB dictionary, and BCJ2 in front of the LZMA coders for programs and
// libraries (".exe", ".dll").
bool AddRuntimeMember(const SevenZipTool& tool, const std::string& dir, const std::string& name,
                      const std::string& archivePath, std::string* error);
