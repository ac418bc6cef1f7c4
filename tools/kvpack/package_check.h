// Reading a package image on the host: its layout (stub, package header, payload archive,
// runtime archive), the entries of its archives, and the full check that "kvpack verify" runs.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

#include "format/package_limits.h"

struct ArchiveEntry {
  std::string name;    // UTF-8, '/' between components (an unpaired surrogate as U+FFFD)
  std::u16string name16;  // the name as stored, UTF-16 units
  bool isDir = false;
  uint64_t size = 0;
  bool hasTime = false;
  uint64_t fileTime = 0;  // 100-ns intervals since 1601-01-01 UTC
  uint32_t block = 0xFFFFFFFF;  // block index; none for entries without data
  bool hasAttributes = false;
  uint32_t attributes = 0;  // as stored: Windows bits, a Unix mode in the high half if 7zz put one
};

constexpr size_t kMaxKeptLibraryBytes = size_t{16} << 20;

struct PackageLayout {
  // How far the reading came: the file opened, the stub's image, the package header, the
  // payload archive's entries, the runtime archive's entries. What lies beyond is unknown.
  bool opened = false, hasStub = false, hasHeader = false, hasPayload = false, hasRuntime = false;
  uint16_t machine = 0;         // the stub's machine (kPeMachineX86, kPeMachineX64)
  uint16_t libraryMachine = 0;  // the runtime library's; read only when the data is checked
  // The runtime library's bytes when the data is checked: all of them, or its first
  // kMaxKeptLibraryBytes when it is larger (a damaged image may claim any size).
  std::vector<uint8_t> library;
  uint32_t imageEnd = 0;
  uint64_t payloadOffset = 0;
  uint64_t payloadSize = 0;
  uint64_t declaredSize = 0;
  uint64_t actualSize = 0;
  // A signed image: the bytes a signing tool appended behind the declared end (padding and
  // certificate table), and the table's own size; both 0 for an unsigned image.
  uint64_t signatureTail = 0;
  uint32_t certificateTableSize = 0;
  uint64_t runtimeOffset = 0;
  std::vector<ArchiveEntry> payload;
  std::vector<ArchiveEntry> runtime;
  std::vector<uint64_t> payloadBlockSizes;  // unpacked size of each block
  std::vector<uint64_t> runtimeBlockSizes;
};

// How much of an image ReadPackageImage decodes: nothing (the layout and the entry lists), the
// runtime archive (with its library's architecture), or both archives, every entry's CRC checked.
enum class CheckDepth { kLayout, kRuntimeData, kAllData };

// Reads the layout and the entry lists, and decodes as deep asks. Returns true only for an intact
// image: the stub's PE image, the
// "KV" header, a declared size equal to the file's (or to the file's less a well-formed
// certificate table that a signing tool appended, as the extractor allows), a payload archive inside its declared size,
// a runtime archive found after it, blocks it can hold, and beyond kLayout: a stub that is a
// program (not a library), entry names the extractor accepts with no two that Windows takes for
// one (nor an entry below a file), and
// (as decoded) every entry's data and a runtime library of the stub's architecture.
// Otherwise *reason holds a one-line reason.
bool ReadPackageImage(const std::string& path, CheckDepth depth, PackageLayout* layout,
                      std::string* reason);

// Decodes the runtime library (ZUDada.dll) of an image whose layout ReadPackageImage has read, for
// its resources; false with *reason when it cannot be decoded.
bool ReadRuntimeLibrary(const std::string& path, const PackageLayout& layout,
                        std::vector<uint8_t>* library, std::string* reason);

struct ArchiveReader;
// Opens the image at path for reader (see SetUpArchiveReader): a regular file only, opened
// without blocking (a pipe named as an image is refused, not waited on). False with *reason
// naming the file otherwise.
bool OpenImageReader(const std::string& path, ArchiveReader* reader, std::string* reason);

// Reads the entries of a standalone 7z archive file (as kvpack makes them) without decoding.
bool ReadArchiveFile(const std::string& path, std::vector<ArchiveEntry>* entries,
                     std::string* reason);

// The extractor's text for an archive result, with the code, for kvpack's messages.
std::string ArchiveResultText(int code);
