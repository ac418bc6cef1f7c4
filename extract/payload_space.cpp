// The payload's space at a destination: its entries from the archive's header, the files of their
// names at the destination, the volume's figures, and the rule over them.
#include "extract/payload_space.h"

#include "archive/archive_reader.h"
#include "common/handle_owners.h"
#include "common/path_helpers.h"
#include "common/text_buffer.h"
#include "common/volume_space.h"
#include "extract/extract_rules.h"
#include "format/package_limits.h"

#include <iterator>
#include <new>
#include <wchar.h>

struct PayloadEntries {
  volatile LONG holders;
  ArchiveReader reader;  // open; only read from (names, sizes) once opened
};

namespace {

// A folder found missing during a measurement: no file below it needs looking up.
struct MissingFolder {
  wchar_t path[kPathBufferUnits];
  size_t length;  // 0: none known
};

bool LiesIn(const wchar_t* path, const MissingFolder& missing) {
  return missing.length > 0 && wcsncmp(path, missing.path, missing.length) == 0 &&
         path[missing.length] == L'\\';
}

// Looks up the file at path: whether one is there (a folder is no file) and its size. A lookup
// that finds the file's folder missing remembers that folder.
void LookUpExisting(const wchar_t* path, MissingFolder* missing, SpaceEntry* entry) {
  if (LiesIn(path, *missing)) return;
  wchar_t extended[kFileSystemPathUnits];
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(FileSystemPath(path, extended, std::size(extended)),
                            GetFileExInfoStandard, &data)) {
    if (GetLastError() == ERROR_PATH_NOT_FOUND && CopyText(missing->path, kPathBufferUnits, path)) {
      StripFileName(missing->path);
      missing->length = wcslen(missing->path);
    }
    return;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return;
  entry->exists = true;
  entry->existingSize = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

}  // namespace

int OpenPayloadEntries(const wchar_t* imagePath, uint64_t payloadOffset, PayloadEntries** entries) {
  *entries = nullptr;
  void* memory = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(PayloadEntries));
  if (memory == nullptr) return kArchiveMemoryError;
  auto* opened = new (memory) PayloadEntries;
  opened->holders = 1;
  PrepareArchiveReading();
  SetUpArchiveReader(&opened->reader);
  int res = OpenImageFile(&opened->reader, imagePath);
  if (res == 0) res = OpenArchiveAt(&opened->reader, payloadOffset);
  if (res != kArchiveOk) {
    ReleasePayloadEntries(opened);
    return res;
  }
  *entries = opened;
  return kArchiveOk;
}

void HoldPayloadEntries(PayloadEntries* entries) { InterlockedIncrement(&entries->holders); }

void ReleasePayloadEntries(PayloadEntries* entries) {
  if (entries == nullptr || InterlockedDecrement(&entries->holders) != 0) return;
  CloseArchiveReader(&entries->reader);
  entries->~PayloadEntries();
  HeapFree(GetProcessHeap(), 0, entries);
}

void MeasurePayloadSpace(const PayloadEntries* entries, const wchar_t* destination,
                         bool keepExisting, const volatile LONG* stop, SpaceFigures* figures) {
  *figures = SpaceFigures{};
  VolumeSpace volume;
  figures->availableKnown = QueryVolumeSpace(destination, &volume) == 0;
  figures->available = figures->availableKnown ? volume.freeBytes : 0;
  // A destination that is not there yet holds nothing to replace; the path buffer and the
  // missing folder live on the heap, where a long payload's walk keeps them.
  bool lookUp = IsDirectory(destination);
  HeapMemory memory(HeapAlloc(GetProcessHeap(), 0, sizeof(MissingFolder) +
                                                       kPathBufferUnits * sizeof(wchar_t)));
  if (!memory.IsValid()) return;
  auto* missing = static_cast<MissingFolder*>(memory.Get());
  missing->length = 0;
  wchar_t* path = reinterpret_cast<wchar_t*>(missing + 1);
  size_t baseLength = BeginOutputPath(path, kPathBufferUnits, destination);
  const ArchiveReader* reader = &entries->reader;
  uint32_t count = ArchiveEntryCount(reader);
  SpaceTally tally = {};
  for (uint32_t i = 0; i < count; ++i) {
    if (stop != nullptr && *stop != 0) return;
    ArchiveEntryInfo info;
    GetArchiveEntryInfo(reader, i, &info);
    if (info.isFolder) continue;
    SpaceEntry entry = {info.size, false, 0};
    size_t nameUnits = ArchiveEntryName(reader, i, nullptr);
    // A name the extraction would refuse is not looked up; the extraction says why.
    if (lookUp && baseLength != 0 && nameUnits <= kEntryNameUnitsWithTerminator &&
        EntryNameFits(baseLength, nameUnits, kPathBufferUnits)) {
      wchar_t* name = path + baseLength;
      ArchiveEntryName(reader, i, reinterpret_cast<uint16_t*>(name));
      name[nameUnits > 0 ? nameUnits - 1 : 0] = L'\0';
      UseBackslashes(name);
      LookUpExisting(path, missing, &entry);
    }
    TallySpaceEntry(&tally, entry, volume.clusterBytes, keepExisting);
  }
  figures->requiredKnown = true;
  figures->required = RequiredSpace(tally);
}

bool SpaceFallsShort(const SpaceFigures& figures) {
  return figures.requiredKnown && figures.availableKnown && figures.required > figures.available;
}
