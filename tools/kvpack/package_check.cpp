// Package image reading and checking through the extractor's own archive reader.
#include "package_check.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>

#include "archive/archive_reader.h"
#include "archive/entry_cursor.h"
#include "file_util.h"
#include "format/entry_names.h"
#include "format/name_case.h"
#include "format/package_layout.h"
#include "format/pe_headers.h"
#include "format/seven_zip_format.h"
#include "payload_names.h"
#include "pe_image.h"
#include "pe_resources.h"

namespace {

// The pieces entries are decoded in.
constexpr size_t kEntryPieceBytes = size_t{1} << 16;

// An archive reader of the image file, closed when its owner goes.
struct ReaderOwner {
  ArchiveReader reader;
  ReaderOwner() { SetUpArchiveReader(&reader); }
  ~ReaderOwner() { CloseArchiveReader(&reader); }
  ReaderOwner(const ReaderOwner&) = delete;
  ReaderOwner& operator=(const ReaderOwner&) = delete;
};

// An entry cursor over a reader, closed when its owner goes.
struct CursorOwner {
  EntryCursor cursor;
  explicit CursorOwner(ArchiveReader* reader) { SetUpEntryCursor(&cursor, reader); }
  ~CursorOwner() { CloseEntryCursor(&cursor); }
  CursorOwner(const CursorOwner&) = delete;
  CursorOwner& operator=(const CursorOwner&) = delete;
};

}  // namespace

bool OpenImageReader(const std::string& path, ArchiveReader* reader, std::string* reason) {
  FileDescriptor fd;
  struct stat st;
  if (!OpenRegularFile(path, true, &fd, &st, reason)) return false;
  UseImageFileDescriptor(reader, fd.Release());
  return true;
}

namespace {

bool ReadExact(ArchiveReader* reader, uint64_t offset, void* buffer, size_t size) {
  if (ImageFileSeek(reader, offset) != 0) return false;
  size_t got = size;
  return ImageFileRead(reader, buffer, &got) == 0 && got == size;
}

// UTF-16 name of entry i as stored; *units gets its length.
std::u16string EntryName(const ArchiveReader* reader, uint32_t i, size_t* units) {
  size_t length = ArchiveEntryName(reader, i, nullptr);
  std::vector<uint16_t> name(length + 1, 0);
  ArchiveEntryName(reader, i, name.data());
  *units = length > 0 ? length - 1 : 0;
  std::u16string text;
  for (size_t k = 0; k < length && name[k] != 0; k++) text.push_back(static_cast<char16_t>(name[k]));
  return text;
}

// Decodes entry i with the cursor's checks. When kept is given, the entry's first
// kMaxKeptLibraryBytes go there.
int DecodeEntry(EntryCursor* cursor, uint32_t i, std::vector<uint8_t>* kept) {
  uint64_t left = 0;
  int res = BeginEntry(cursor, i, &left);
  std::vector<uint8_t> piece(kEntryPieceBytes);
  while (res == kArchiveOk && left > 0) {
    size_t got = 0;
    res = ReadEntryBytes(cursor, piece.data(), piece.size(), &got);
    if (kept != nullptr && kept->size() < kMaxKeptLibraryBytes) {
      size_t keep = std::min(got, kMaxKeptLibraryBytes - kept->size());
      kept->insert(kept->end(), piece.begin(), piece.begin() + static_cast<ptrdiff_t>(keep));
    }
    left -= got;
  }
  return res;
}

// The unpacked size of every block.
void ReadBlockSizes(ArchiveReader* reader, std::vector<uint64_t>* blockSizes) {
  blockSizes->clear();
  uint32_t blocks = ArchiveBlockCount(reader);
  for (uint32_t f = 0; f < blocks; f++) blockSizes->push_back(ArchiveBlockSize(reader, f));
}

// Reads the archive's entries and block sizes; with checkData decodes every entry, and when
// library is given, keeps the member ZUDada.dll's bytes there. what names the archive in messages
// ("payload archive").
bool ReadEntries(ArchiveReader* reader, const char* what, bool checkData,
                 std::vector<ArchiveEntry>* entries, std::vector<uint64_t>* blockSizes,
                 std::vector<uint8_t>* library, std::string* reason) {
  entries->clear();
  ReadBlockSizes(reader, blockSizes);
  CursorOwner decoding(reader);
  uint32_t count = ArchiveEntryCount(reader);
  for (uint32_t i = 0; i < count; i++) {
    ArchiveEntry entry;
    size_t units = 0;
    entry.name16 = EntryName(reader, i, &units);
    entry.name = Utf16ToUtf8(entry.name16);
    ArchiveEntryInfo info;
    GetArchiveEntryInfo(reader, i, &info);
    entry.hasAttributes = info.hasAttributes;
    entry.attributes = info.attributes;
    entry.isDir = info.isFolder;
    entry.size = info.size;
    entry.hasTime = info.hasTime;
    if (entry.hasTime) entry.fileTime = (static_cast<uint64_t>(info.timeHigh) << 32) | info.timeLow;
    entry.block = info.block;
    if (units > kMaxEntryNameUnits) {
      *reason = std::string(what) + ": the entry name \"" + entry.name + "\" is longer than " +
                std::to_string(kMaxEntryNameUnits) + " characters, which the extractor refuses";
      return false;
    }
    if (checkData && !entry.isDir) {
      bool keep = library != nullptr && FoldNameCase(entry.name) == "zudada.dll";
      int res = DecodeEntry(&decoding.cursor, i, keep ? library : nullptr);
      if (res != kArchiveOk) {
        *reason = std::string(what) + ": entry \"" + entry.name + "\": " + ArchiveResultText(res);
        return false;
      }
    }
    entries->push_back(entry);
  }
  return true;
}

// The name with '\\' as '/': the extractor takes both for separators.
std::u16string WithSlashes(std::u16string name) {
  for (char16_t& c : name) {
    if (c == u'\\') c = u'/';
  }
  return name;
}

// One entry name as the extractor checks it; *reason says why it is refused.
bool CheckStoredName(const char* what, const ArchiveEntry& entry, std::string* reason) {
  if (IsSafeEntryName(entry.name16.c_str())) return true;
  std::string why;
  if (CheckEntryName(Utf16ToUtf8(WithSlashes(entry.name16)), &why)) {
    why = "is one the extractor refuses";
  }
  *reason = std::string(what) + ": the entry name \"" + entry.name + "\" " + why +
            "; the extractor refuses the image";
  return false;
}

// Every entry name as the extractor checks it, and no two that Windows takes for one (ignoring
// case), nor an entry below one that is a file: the extractor would write one over the other or
// fail to make the folder.
bool CheckStoredNames(const char* what, const std::vector<ArchiveEntry>& entries,
                      std::string* reason) {
  std::map<std::u16string, const ArchiveEntry*> byKey;
  for (const ArchiveEntry& entry : entries) {
    if (!CheckStoredName(what, entry, reason)) return false;
    auto [at, added] = byKey.emplace(WindowsNameKey(WithSlashes(entry.name16)), &entry);
    if (!added) {
      *reason = std::string(what) + ": the entries \"" + at->second->name + "\" and \"" +
                entry.name + "\" are one name on Windows, which ignores case; the extractor " +
                "would write one over the other";
      return false;
    }
  }
  for (const auto& [key, entry] : byKey) {
    for (size_t slash = key.find(u'/'); slash != std::u16string::npos;
         slash = key.find(u'/', slash + 1)) {
      auto parent = byKey.find(key.substr(0, slash));
      if (parent != byKey.end() && !parent->second->isDir) {
        *reason = std::string(what) + ": the entry \"" + entry->name + "\" lies below \"" +
                  parent->second->name + "\", which is a file";
        return false;
      }
    }
  }
  return true;
}

// The runtime archive holds ZUDada.dll; when its data was decoded, of the stub's architecture.
bool CheckRuntimeLibrary(bool checkData, PackageLayout* layout, std::string* reason) {
  if (checkData &&
      !ReadPeMachine(layout->library.data(), layout->library.size(), &layout->libraryMachine)) {
    layout->libraryMachine = 0;
  }
  bool hasLibrary = false;
  for (const ArchiveEntry& entry : layout->runtime) {
    if (!entry.isDir && FoldNameCase(entry.name) == "zudada.dll") hasLibrary = true;
  }
  if (!hasLibrary) {
    *reason = "the runtime archive holds no ZUDada.dll";
    return false;
  }
  if (checkData && layout->libraryMachine != layout->machine) {
    *reason = layout->libraryMachine == 0
                  ? "the runtime archive's ZUDada.dll is not a Windows library"
                  : "the runtime archive's ZUDada.dll is an " +
                        MachineName(layout->libraryMachine) + " library, but the stub is an " +
                        MachineName(layout->machine) + " program";
    return false;
  }
  return true;
}

// What the extractor would refuse last, once the layout is read whole (it serves verify --json):
// a stub that is a library, entry names it refuses or takes for one.
bool CheckWhatTheExtractorRefuses(ArchiveReader* file, const PackageLayout& layout,
                                  std::string* reason) {
  uint8_t head[kImageHeadBytes];
  size_t headLength = layout.actualSize < sizeof head ? static_cast<size_t>(layout.actualSize)
                                                      : sizeof head;
  if (!ReadExact(file, 0, head, headLength) || !IsPeProgram(head, headLength)) {
    *reason = "the stub is a library (DLL), not a program Windows starts";
    return false;
  }
  return CheckStoredNames("payload archive", layout.payload, reason) &&
         CheckStoredNames("runtime archive", layout.runtime, reason);
}

}  // namespace

// The extractor's own text for a result, with the code, for one line of kvpack's.
std::string ArchiveResultText(int code) {
  std::string text;
  for (const wchar_t* p = ArchiveErrorText(code); *p != 0; ++p) text += static_cast<char>(*p);
  // The extractor shows no text of its own for a data error; the decoder found the packed data
  // to be no valid LZMA stream.
  if (code == kArchiveDataError) text = "Data error: the packed data cannot be decoded (damaged)";
  return text + " (archive result " + std::to_string(code) + ")";
}

namespace {

// The stub's image and the package header, by the extractor's own layout reader, and the checks
// kvpack adds to it: the magic, the declared size against the file's (a signing tool's table
// allowed, as the extractor allows it), the payload archive inside the declared size.
bool CheckImageLayout(ArchiveReader* file, PackageLayout* layout, std::string* reason) {
  ImageReadCallbacks io = ArchiveImageReads(file);
  ImageLayout found;
  int res = ReadImageLayout(&io, &found);
  layout->actualSize = found.fileSize;
  if (res == kLayoutReadFailed || res == kLayoutNoProgram) {
    *reason = "no Windows executable image at the start of the file";
    return false;
  }
  layout->hasStub = true;
  layout->imageEnd = found.imageEnd;
  layout->machine = found.machine;
  if (res == kLayoutNoHeader) {
    *reason = "the file ends before the package header (at offset " +
              std::to_string(layout->imageEnd) + ")";
    return false;
  }
  if (!found.hasMagic) {
    *reason = "no package header (\"KV\") after the executable image at offset " +
              std::to_string(layout->imageEnd);
    return false;
  }
  layout->payloadSize = found.payloadSize;
  layout->declaredSize = found.declaredSize;
  layout->hasHeader = true;
  if (layout->declaredSize != layout->actualSize) {
    // The one difference allowed: a signature applied after the build, as the extractor checks it.
    if (found.signatureTail == 0 ||
        layout->declaredSize + found.signatureTail != layout->actualSize) {
      *reason = "the header declares " + std::to_string(layout->declaredSize) +
                " bytes but the file has " + std::to_string(layout->actualSize) +
                (found.certificateTableSize != 0
                     ? " and no well-formed certificate table covers the difference"
                     : "") +
                " (truncated or altered)";
      return false;
    }
    layout->signatureTail = found.signatureTail;
    layout->certificateTableSize = found.certificateTableSize;
  }
  layout->payloadOffset = PackagePayloadOffset(layout->imageEnd);
  return true;
}

// The payload archive's start header lies inside the declared payload size, and so does the
// header it points at.
bool CheckPayloadExtent(ArchiveReader* file, PackageLayout* layout, std::string* reason) {
  uint64_t length = layout->declaredSize;
  if (layout->payloadSize > length - layout->payloadOffset) {
    *reason = "the declared payload archive size " + std::to_string(layout->payloadSize) +
              " runs past the end of the file";
    return false;
  }
  uint8_t start[kSevenZipStartHeaderBytes];
  if (layout->payloadSize < sizeof start ||
      !ReadExact(file, layout->payloadOffset, start, sizeof start)) {
    *reason = "the payload archive is smaller than a 7z start header";
    return false;
  }
  SevenZipNextHeader next;
  DecodeSevenZipStartHeader(start, &next);
  uint64_t extent = sizeof start + next.offset + next.size;
  if (next.offset > length || next.size > length || extent > layout->payloadSize) {
    *reason = "the payload archive reaches beyond the payload size the header declares (" +
              std::to_string(layout->payloadSize) + " bytes)";
    return false;
  }
  return true;
}

// The payload archive's entries, through a reader of its own, decoded when depth asks.
bool ReadPayloadArchive(const std::string& path, CheckDepth depth, PackageLayout* layout,
                        std::string* reason) {
  ReaderOwner payload;
  if (!OpenImageReader(path, &payload.reader, reason)) return false;
  int res = OpenArchiveAt(&payload.reader, layout->payloadOffset);
  if (res != kArchiveOk) {
    *reason = "payload archive: " + ArchiveResultText(res);
    return false;
  }
  if (!ReadEntries(&payload.reader, "payload archive", depth == CheckDepth::kAllData,
                   &layout->payload, &layout->payloadBlockSizes, nullptr, reason)) {
    return false;
  }
  layout->hasPayload = true;
  return true;
}

// The runtime archive behind the payload archive: its entries, its library, and with decoding
// the library's architecture against the stub's.
bool ReadRuntimeArchive(ArchiveReader* file, CheckDepth depth, PackageLayout* layout,
                        std::string* reason) {
  uint64_t position = layout->payloadOffset + layout->payloadSize;
  uint64_t scanLength = 0;
  ImageReadCallbacks io = ArchiveImageReads(file);
  if (!LocateArchiveSignature(&io, &position, &scanLength)) {
    *reason = "no runtime archive after the payload archive";
    return false;
  }
  layout->runtimeOffset = position;
  int res = OpenArchiveAt(file, position);
  if (res != kArchiveOk) {
    *reason = "runtime archive: " + ArchiveResultText(res);
    return false;
  }
  bool checkData = depth != CheckDepth::kLayout;
  if (!ReadEntries(file, "runtime archive", checkData, &layout->runtime,
                   &layout->runtimeBlockSizes, &layout->library, reason)) {
    return false;
  }
  layout->hasRuntime = true;
  return CheckRuntimeLibrary(checkData, layout, reason);
}

}  // namespace

bool ReadPackageImage(const std::string& path, CheckDepth depth, PackageLayout* layout,
                      std::string* reason) {
  PrepareArchiveReading();
  *layout = PackageLayout();
  ReaderOwner image;
  ArchiveReader* file = &image.reader;
  if (!OpenImageReader(path, file, reason)) return false;
  layout->opened = true;
  return CheckImageLayout(file, layout, reason) && CheckPayloadExtent(file, layout, reason) &&
         ReadPayloadArchive(path, depth, layout, reason) &&
         ReadRuntimeArchive(file, depth, layout, reason) &&
         (depth == CheckDepth::kLayout || CheckWhatTheExtractorRefuses(file, *layout, reason));
}

bool ReadRuntimeLibrary(const std::string& path, const PackageLayout& layout,
                        std::vector<uint8_t>* library, std::string* reason) {
  PrepareArchiveReading();
  library->clear();
  ReaderOwner image;
  if (!OpenImageReader(path, &image.reader, reason)) return false;
  int res = OpenArchiveAt(&image.reader, layout.runtimeOffset);
  uint32_t count = res == kArchiveOk ? ArchiveEntryCount(&image.reader) : 0;
  CursorOwner decoding(&image.reader);
  for (uint32_t i = 0; i < count && res == kArchiveOk; i++) {
    size_t units = 0;
    ArchiveEntryInfo info;
    GetArchiveEntryInfo(&image.reader, i, &info);
    if (info.isFolder || FoldNameCase(Utf16ToUtf8(EntryName(&image.reader, i, &units))) != "zudada.dll") continue;
    res = DecodeEntry(&decoding.cursor, i, library);
    if (res == kArchiveOk) return true;
  }
  *reason = res != kArchiveOk ? "runtime archive: " + ArchiveResultText(res)
                              : "the runtime archive holds no ZUDada.dll";
  return false;
}

bool ReadArchiveFile(const std::string& path, std::vector<ArchiveEntry>* entries,
                     std::string* reason) {
  PrepareArchiveReading();
  ReaderOwner archive;
  if (!OpenImageReader(path, &archive.reader, reason)) return false;
  int res = OpenArchiveAt(&archive.reader, 0);
  if (res != kArchiveOk) {
    *reason = path + ": " + ArchiveResultText(res);
    return false;
  }
  std::vector<uint64_t> blocks;
  return ReadEntries(&archive.reader, path.c_str(), false, entries, &blocks, nullptr, reason);
}
