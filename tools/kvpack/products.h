// The Windows products kvpack builds packages from (the extractor stub and the runtime folder of
// each architecture): where kvpack finds them when not told, and the versions they carry in their
// resources KVINFO.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

// The folders that may hold an architecture's products, in the order they are tried: beside
// kvpack's own program file (x86 there, x64 in x64/), as in the build tree; then
// ../lib/kvsfx/x86 or ../lib/kvsfx/x64 relative to it, as the Debian package installs them.
std::vector<std::string> ProductFolders(uint16_t machine);

// The default stub (kvsfx.exe) and runtime folder (runtime/) of an architecture: each from the
// first of ProductFolders that holds it. Empty when none does; *searched then lists the folders.
struct ProductPaths {
  std::string stub;
  std::string runtimeDir;
  std::string searched;  // "A, B"
};
ProductPaths FindProducts(uint16_t machine);

// The key=value lines of every KVINFO resource of a PE file (a stub, a runtime library). Empty
// for a file without them, or that is no readable PE file.
std::map<std::string, std::string> ReadProductInfo(const std::vector<uint8_t>& pe);

// kvpack's version and the LZMA SDK's it was built with.
std::string KvpackVersionLine();

// The lines "kvpack --version" prints: kvpack's version, then for each architecture the stub and
// the runtime library kvpack would use with their versions (and the stub's LZMA SDK), then 7zz's.
// *complete is false when any of them is missing or carries no version: kvpack cannot build
// every package then.
std::string VersionReport(bool* complete);
