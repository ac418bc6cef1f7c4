// The payload extraction, in the LZMA SDK's own shape: one result, the loop stops at the first
// failure, one clean-up tail that closes what was opened. A decoder thread fills a small ring of
// fixed buffers with the entries' bytes in index order (archive/entry_cursor), while this thread
// asks the per-file hook and writes each file. A file of a name nothing has yet is written under
// that name, in the fewest calls, and removed again on every way out that does not keep it. A
// file that replaces another is written under a temporary name in its folder and put in place
// with one replacing rename once its CRC has been checked, so that the old file is never lost.
#include "extract/payload_extractor.h"

#include "archive/archive_reader.h"
#include "archive/entry_cursor.h"
#include "common/handle_owners.h"
#include "common/path_helpers.h"
#include "common/text_buffer.h"
#include "extract/entry_file.h"
#include "extract/extract_rules.h"
#include "format/entry_names.h"
#include "format/package_limits.h"

#include <iterator>
#include <new>

namespace {

static_assert(sizeof(wchar_t) == sizeof(uint16_t), "entry names are copied as UTF-16 units");

// A message is a language text (cut to a PathBuffer by the expansion) followed by a full path,
// so that the path always fits whole.
constexpr size_t kMessageUnits = 2 * kPathBufferUnits;

// The ring between the decoder thread and this one: a few buffers of fixed size, each holding the
// bytes of one or more entries in order, described by its pieces.
constexpr size_t kSlotBytes = size_t{2} << 20;
constexpr uint32_t kSlotCount = 4;
constexpr uint32_t kSlotPieces = 512;
// The decoder thread's stack: the entry cursor's scratch buffers and little else.
constexpr SIZE_T kDecoderStackBytes = 256 * 1024;

// The bytes of one entry, or a part of them, within a slot. Every entry has at least one piece
// (folders and empty files one of no bytes); the last one carries the entry's result.
struct Piece {
  uint32_t entry;
  uint32_t offset;
  uint32_t length;
  bool last;
  int result;  // kArchiveOk, or the decoding's failure (nothing follows it)
};

struct Slot {
  uint8_t* bytes;
  uint32_t used;
  uint32_t pieceCount;
  Piece pieces[kSlotPieces];
};

struct Ring {
  CRITICAL_SECTION lock;
  CONDITION_VARIABLE filled;  // a slot was handed over
  CONDITION_VARIABLE freed;   // a slot was given back, or stop was set
  Slot slots[kSlotCount];
  uint32_t first;  // the filled slot this thread reads next
  uint32_t count;  // filled slots not yet given back
  bool stop;       // this thread wants nothing more: the decoder ends
  bool ended;      // the decoder has handed over its last slot
};

// Working storage of one extraction, on the heap, and the owner of all it holds (ReleaseWork): the
// decoder thread uses it until it ends, also when the wizard's guard catches an exception in this
// thread (AbandonExtraction).
struct ExtractionWork {
  const ExtractionRequest* request;
  ArchiveReader reader;
  Ring ring;
  KernelHandle decoder;  // the decoder thread, while it runs
  uint64_t progressTotal;  // sum over the entries of (unpacked size + 1)
  uint64_t progressDone;
  uint32_t readSlot;   // the slot this thread reads, kSlotCount when none
  uint32_t readPiece;  // the next piece of it
  wchar_t outputPath[kPathBufferUnits];
  size_t baseLength;  // the destination folder and its separator; 0 when it does not fit
  // The file being written: its target itself when no file of that name existed (partIsTarget),
  // else a temporary name beside the target; its handle, and the attributes it was created with.
  wchar_t partPath[kPathBufferUnits + 16];
  KernelHandle partFile;
  bool partIsTarget;
  DWORD partAttributes;
  uint32_t tempCounter;
  wchar_t message[kMessageUnits];
  uint32_t timeHigh;
  uint32_t timeLow;
};

// The extraction under way, for AbandonExtraction: an exception that ends the wizard leaves the
// extraction's frames without running anything of them, and the guard that catches it has no
// other way to the work.
ExtractionWork* running;

enum CreateOutcome { kCreated, kCreateSkipped, kCreateCancelled };

const ExtractionUi& UiOf(const ExtractionWork* work) { return *work->request->ui; }

bool CancelSeen(const ExtractionWork* work) { return *work->request->cancelFlag != 0; }

// message := the expanded language text, then the path.
void ComposeMessage(const ExtractionWork* work, wchar_t* message, const wchar_t* languageText,
                    const wchar_t* path) {
  UiOf(work).expandText(UiOf(work).context, languageText, message, kPathBufferUnits);
  AppendText(message, kMessageUnits, path);
}

void LogOutcome(const ExtractionWork* work, FileOutcome outcome, const wchar_t* path) {
  UiOf(work).logFile(UiOf(work).context, outcome, path);
}

// Tells the user text, expanded once more.
void ShowErrorText(const ExtractionWork* work, const wchar_t* text) {
  wchar_t expanded[kMessageUnits];
  UiOf(work).expandText(UiOf(work).context, text, expanded, std::size(expanded));
  UiOf(work).reportError(UiOf(work).context, expanded);
}

// Publishes the progress done for the progress box (nothing while the total is 0).
void AdvanceProgress(ExtractionWork* work, uint64_t units) {
  work->progressDone += units;
  if (work->progressTotal == 0) return;
  UiOf(work).publishProgress(UiOf(work).context, nullptr, work->progressDone, work->progressTotal);
}

// Publishes the entry's name, as the archive stores it, for the progress box's label.
void ShowEntryLabel(const ExtractionWork* work, const wchar_t* name) {
  UiOf(work).publishProgress(UiOf(work).context, name, work->progressDone, work->progressTotal);
}

int OpenPayload(ExtractionWork* work) {
  if (OpenImageFile(&work->reader, work->request->imagePath) != 0) return kArchiveFailed;
  return OpenArchiveAt(&work->reader, work->request->payloadOffset);
}

void CountProgressTotal(ExtractionWork* work) {
  work->progressTotal = 0;
  work->progressDone = 0;
  uint32_t count = ArchiveEntryCount(&work->reader);
  for (uint32_t i = 0; i < count; ++i) {
    ArchiveEntryInfo entry;
    GetArchiveEntryInfo(&work->reader, i, &entry);
    work->progressTotal += entry.isFolder ? 1 : entry.size + 1;
  }
}

// The decoder thread's side of the ring.

// Waits for a free slot; null when this thread was told to stop.
Slot* TakeFreeSlot(Ring* ring, uint32_t* index) {
  SectionLock held(&ring->lock);
  while (!ring->stop && ring->count == kSlotCount) {
    SleepConditionVariableCS(&ring->freed, &ring->lock, INFINITE);
  }
  Slot* slot = nullptr;
  if (!ring->stop) {
    *index = (ring->first + ring->count) % kSlotCount;
    slot = &ring->slots[*index];
    slot->used = 0;
    slot->pieceCount = 0;
  }
  return slot;
}

void HandOver(Ring* ring) {
  {
    SectionLock held(&ring->lock);
    ++ring->count;
  }
  WakeConditionVariable(&ring->filled);
}

// Tells this thread that nothing more comes.
void EndRing(Ring* ring) {
  {
    SectionLock held(&ring->lock);
    ring->ended = true;
  }
  WakeConditionVariable(&ring->filled);
}

void AddPiece(Slot* slot, uint32_t entry, size_t length, bool last, int result) {
  Piece& piece = slot->pieces[slot->pieceCount++];
  piece.entry = entry;
  piece.offset = slot->used;
  piece.length = static_cast<uint32_t>(length);
  piece.last = last;
  piece.result = result;
  slot->used += static_cast<uint32_t>(length);
}

// Decodes every entry into the ring until all are given, one fails, or this thread is told to
// stop (an extraction that ended early, or a cancel confirmed in the progress box, seen between
// two buffers). The decoder touches no window and no variable.
DWORD WINAPI DecodeEntries(LPVOID parameter) {
  ExtractionWork* work = static_cast<ExtractionWork*>(parameter);
  Ring* ring = &work->ring;
  EntryCursor cursor;
  SetUpEntryCursor(&cursor, &work->reader);
  uint32_t count = ArchiveEntryCount(&work->reader);
  uint32_t slotIndex = 0;
  Slot* slot = TakeFreeSlot(ring, &slotIndex);
  int res = kArchiveOk;
  for (uint32_t i = 0; i < count && slot != nullptr && res == kArchiveOk; ++i) {
    uint64_t left = 0;
    res = BeginEntry(&cursor, i, &left);
    do {
      if (slot->pieceCount == kSlotPieces || (slot->used == kSlotBytes && left > 0)) {
        HandOver(ring);
        slot = CancelSeen(work) ? nullptr : TakeFreeSlot(ring, &slotIndex);
        if (slot == nullptr) break;
      }
      size_t want = left < kSlotBytes - slot->used ? static_cast<size_t>(left) : kSlotBytes - slot->used;
      size_t got = 0;
      if (res == kArchiveOk && want > 0) res = ReadEntryBytes(&cursor, slot->bytes + slot->used, want, &got);
      left -= got;
      AddPiece(slot, i, got, left == 0 || res != kArchiveOk, res);
    } while (left > 0 && res == kArchiveOk);
  }
  if (slot != nullptr) HandOver(ring);
  CloseEntryCursor(&cursor);
  EndRing(ring);
  return 0;
}

// This thread's side of the ring.

// Gives the slot read to its end back to the decoder.
void GiveBackSlot(ExtractionWork* work) {
  Ring* ring = &work->ring;
  {
    SectionLock held(&ring->lock);
    ring->first = (ring->first + 1) % kSlotCount;
    --ring->count;
  }
  WakeConditionVariable(&ring->freed);
  work->readSlot = kSlotCount;
}

// Waits for a filled slot and reads it from its first piece; false when the decoder has ended
// without one.
bool TakeFilledSlot(ExtractionWork* work) {
  Ring* ring = &work->ring;
  SectionLock held(&ring->lock);
  while (ring->count == 0 && !ring->ended) {
    SleepConditionVariableCS(&ring->filled, &ring->lock, INFINITE);
  }
  if (ring->count == 0) return false;
  work->readSlot = ring->first;
  work->readPiece = 0;
  return true;
}

// The next piece, waiting for the decoder to fill a slot when needed; null when the decoder has
// ended without one (it saw a cancel). A slot read to its end is given back first.
const Piece* NextPiece(ExtractionWork* work, const uint8_t** bytes) {
  Ring* ring = &work->ring;
  if (work->readSlot != kSlotCount && work->readPiece == ring->slots[work->readSlot].pieceCount) {
    GiveBackSlot(work);
  }
  if (work->readSlot == kSlotCount && !TakeFilledSlot(work)) return nullptr;
  Slot* slot = &ring->slots[work->readSlot];
  const Piece* piece = &slot->pieces[work->readPiece++];
  *bytes = slot->bytes + piece->offset;
  return piece;
}

// Tells the decoder thread to stop and waits until it has ended.
void StopDecoder(ExtractionWork* work) {
  if (!work->decoder.IsValid()) return;
  {
    SectionLock held(&work->ring.lock);
    work->ring.stop = true;
  }
  WakeAllConditionVariable(&work->ring.freed);
  WaitForSingleObject(work->decoder.Get(), INFINITE);
  work->decoder.Reset();
}

// The file being written.

// Removes the file being written, if any (closing it first), so that nothing of a file that was
// not completed and put in place stays behind.
void DropPartFile(ExtractionWork* work) {
  work->partFile.Reset();
  if (work->partPath[0] == L'\0') return;
  wchar_t extended[kFileSystemPathUnits + 16];
  const wchar_t* path = FileSystemPath(work->partPath, extended, std::size(extended));
  // A read-only file cannot be deleted as it is.
  if (work->partAttributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(path);
  work->partPath[0] = L'\0';
}

// Creates the file under its own name when none of that name exists, with its attributes but
// writable (a read-only file becomes so once complete). False when that name is taken or cannot
// be created: the temporary name then takes over, and with it the prompts.
bool CreateTargetFile(ExtractionWork* work, DWORD attributes) {
  DWORD writable = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  wchar_t extended[kFileSystemPathUnits];
  work->partFile.Reset(CreateNewEntryFile(
      FileSystemPath(work->outputPath, extended, std::size(extended)), writable));
  if (!work->partFile.IsValid()) return false;
  CopyText(work->partPath, std::size(work->partPath), work->outputPath);
  work->partIsTarget = true;
  work->partAttributes = writable;
  return true;
}

// Creates the temporary file beside the output path: "~kv" and 8 hexadecimal digits, short and
// fixed in form so that it fits wherever the entry's name fits; a name already taken gives way to
// the next. False with the system's error when none can be created.
bool CreateTempFile(ExtractionWork* work, DWORD attributes, DWORD* error) {
  size_t folderLength = wcslen(work->outputPath);
  while (folderLength > 0 && work->outputPath[folderLength - 1] != L'\\') --folderLength;
  *error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 64 && *error == ERROR_FILE_EXISTS; ++attempt) {
    uint32_t number = (GetCurrentProcessId() << 12) ^ work->tempCounter++;
    wmemcpy(work->partPath, work->outputPath, folderLength);
    wchar_t* name = work->partPath + folderLength;
    name[0] = L'~';
    name[1] = L'k';
    name[2] = L'v';
    FormatHexDigits(number, name + 3);
    wcscpy(name + 11, L".tmp");
    wchar_t extended[kFileSystemPathUnits + 16];
    work->partFile.Reset(CreateNewEntryFile(
        FileSystemPath(work->partPath, extended, std::size(extended)), attributes));
    if (work->partFile.IsValid()) {
      work->partIsTarget = false;
      work->partAttributes = attributes;
      return true;
    }
    *error = GetLastError();
  }
  work->partFile.Reset();
  work->partPath[0] = L'\0';
  return false;
}

// Asks what to do about a file that cannot be created or put in place (the create prompt).
int AskCreatePrompt(ExtractionWork* work) {
  ComposeMessage(work, work->message, L"#errorcreatefile", work->outputPath);
  return UiOf(work).askCreateFailure(UiOf(work).context, work->message);
}

// Creates the file under its own name, or else the temporary file; one that cannot be created
// brings up the create prompt, asked again after Try Again for as long as the user chooses it.
CreateOutcome OpenOutputFile(ExtractionWork* work, const ArchiveEntryInfo& entry) {
  DWORD attributes = StoredAttributes(entry);
  if (CreateTargetFile(work, attributes)) return kCreated;
  for (;;) {
    DWORD error = 0;
    if (CreateTempFile(work, attributes, &error)) return kCreated;
    int answer = AskCreatePrompt(work);
    if (answer == IDTRYAGAIN) continue;
    if (answer == IDCONTINUE) return kCreateSkipped;
    return kCreateCancelled;  // Cancel, or a box that could not be shown
  }
}

// Puts the complete, checked file in place with one replacing rename; a target that cannot be
// replaced (held open, read-only, a folder) brings up the create prompt: Try Again renames again,
// Continue and Cancel drop the new file and leave the target as it was.
CreateOutcome PutInPlace(ExtractionWork* work) {
  wchar_t extendedTemp[kFileSystemPathUnits + 16];
  wchar_t extendedTarget[kFileSystemPathUnits];
  const wchar_t* from = FileSystemPath(work->partPath, extendedTemp, std::size(extendedTemp));
  const wchar_t* to = FileSystemPath(work->outputPath, extendedTarget, std::size(extendedTarget));
  for (;;) {
    if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING)) {
      work->partPath[0] = L'\0';
      return kCreated;
    }
    int answer = AskCreatePrompt(work);
    if (answer == IDTRYAGAIN) continue;
    DropPartFile(work);
    return answer == IDCONTINUE ? kCreateSkipped : kCreateCancelled;
  }
}

// Keeps the file written under its own name: made read-only now when it is to be so.
CreateOutcome KeepTargetFile(ExtractionWork* work, const ArchiveEntryInfo& entry) {
  DWORD attributes = StoredAttributes(entry);
  if (attributes != work->partAttributes) {
    wchar_t extended[kFileSystemPathUnits];
    SetFileAttributesW(FileSystemPath(work->partPath, extended, std::size(extended)), attributes);
  }
  work->partPath[0] = L'\0';
  return kCreated;
}

// Stamps and closes the written file, and keeps it or puts it in place; the result to go on with.
int FinishOutputFile(ExtractionWork* work, const ArchiveEntryInfo& entry) {
  if (entry.hasTime) {
    FILETIME written;
    written.dwHighDateTime = work->timeHigh;
    written.dwLowDateTime = work->timeLow;
    SetFileTime(work->partFile.Get(), nullptr, nullptr, &written);
  }
  // Closed here rather than by its owner: a close that fails means the file is not whole.
  BOOL closed = CloseHandle(work->partFile.Release());
  if (!closed) {
    DWORD error = GetLastError();
    DropPartFile(work);
    LogOutcome(work, kFileFailed, work->outputPath);
    return static_cast<int>(error != 0 ? error : ERROR_WRITE_FAULT);
  }
  CreateOutcome placed = work->partIsTarget ? KeepTargetFile(work, entry) : PutInPlace(work);
  LogOutcome(work, placed == kCreated ? kFileWritten : kFileFailed, work->outputPath);
  return placed == kCreateCancelled ? kArchiveFailed : kArchiveOk;
}

// Takes the pieces of entry index: writes them to the file being written when there is one, moves
// the progress, and stops at a cancel seen between two pieces. The entry's decoding result, a
// write failure (told to the user) as kArchiveFailed, or kExtractCancelled.
int CopyEntryBytes(ExtractionWork* work, uint32_t index) {
  bool writeFailed = false;
  for (;;) {
    const uint8_t* bytes = nullptr;
    const Piece* piece = NextPiece(work, &bytes);
    if (piece == nullptr) return CancelSeen(work) ? kExtractCancelled : kArchiveFailed;
    if (piece->entry != index) return kArchiveFailed;  // the decoder and this loop disagree
    if (work->partFile.IsValid() && !writeFailed && piece->length > 0) {
      writeFailed = !WriteEntryBytes(work->partFile.Get(), bytes, piece->length);
    }
    if (piece->length > 0) AdvanceProgress(work, piece->length);
    if (piece->result != kArchiveOk) return piece->result;
    if (writeFailed) {
      ComposeMessage(work, work->message, L"#errorwritefile", work->outputPath);
      ShowErrorText(work, work->message);
      return kArchiveFailed;
    }
    if (piece->last) return kArchiveOk;
    if (CancelSeen(work)) return kExtractCancelled;
  }
}

// One file entry: the hook's answer, the file created, the bytes, then the file kept or in place.
int WriteFileEntry(ExtractionWork* work, uint32_t index, const ArchiveEntryInfo& entry) {
  work->timeHigh = entry.timeHigh;
  work->timeLow = entry.timeLow;
  int answer = kFileHookWrite;
  const ExtractionRequest* request = work->request;
  if (request->fileHook != nullptr) {
    answer = request->fileHook(request->hookContext, work->outputPath, entry.size,
                               &work->timeHigh, &work->timeLow);
  }
  if (answer == kFileHookCancel || CancelSeen(work)) return kExtractCancelled;
  if (answer == kFileHookSkip) {
    LogOutcome(work, kFileSkipped, work->outputPath);
  } else {
    CreateOutcome created = OpenOutputFile(work, entry);
    if (created != kCreated) LogOutcome(work, kFileFailed, work->outputPath);
    if (created == kCreateCancelled) return kArchiveFailed;
  }
  int res = CopyEntryBytes(work, index);
  if (work->partFile.IsValid()) {
    // Each file's outcome is logged once: here when its bytes did not all arrive or could not be
    // written, in FinishOutputFile once it is closed.
    if (res == kArchiveOk) {
      res = FinishOutputFile(work, entry);
    } else {
      LogOutcome(work, kFileFailed, work->outputPath);
    }
  }
  DropPartFile(work);
  if (res == kArchiveOk) AdvanceProgress(work, 1);
  return res;
}

// Handles entry index: name checks, label, then the file or the folder entry.
int ExtractEntryAt(ExtractionWork* work, uint32_t index) {
  size_t nameUnits = ArchiveEntryName(&work->reader, index, nullptr);
  if (nameUnits > kEntryNameUnitsWithTerminator || work->baseLength == 0 ||
      !EntryNameFits(work->baseLength, nameUnits, std::size(work->outputPath))) {
    return kArchiveFailed;
  }
  if (CancelSeen(work)) return kExtractCancelled;
  wchar_t* name = work->outputPath + work->baseLength;
  ArchiveEntryName(&work->reader, index, reinterpret_cast<uint16_t*>(name));
  name[nameUnits > 0 ? nameUnits - 1 : 0] = L'\0';
  if (!IsSafeEntryName(name)) {
    // Nothing of the entry is written: the name could lead outside the destination folder or
    // to a device.
    ComposeMessage(work, work->message, L"#InvalidFileName", name);
    UiOf(work).reportError(UiOf(work).context, work->message);
    return kArchiveFailed;
  }
  ShowEntryLabel(work, name);
  UseBackslashes(name);
  ArchiveEntryInfo entry;
  GetArchiveEntryInfo(&work->reader, index, &entry);
  if (entry.isFolder) {
    // Nothing is made for a folder entry; folders appear with the files in them.
    int res = CopyEntryBytes(work, index);
    if (res == kArchiveOk) AdvanceProgress(work, 1);
    return res;
  }
  return WriteFileEntry(work, index, entry);
}

// Allocates the work and its ring for request; null when the memory is not there.
ExtractionWork* CreateWork(const ExtractionRequest* request) {
  HANDLE heap = GetProcessHeap();
  void* memory = HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(ExtractionWork));
  if (memory == nullptr) return nullptr;
  auto* work = new (memory) ExtractionWork;
  for (Slot& slot : work->ring.slots) {
    slot.bytes = static_cast<uint8_t*>(HeapAlloc(heap, 0, kSlotBytes));
    if (slot.bytes == nullptr) {
      for (Slot& taken : work->ring.slots) HeapFree(heap, 0, taken.bytes);
      work->~ExtractionWork();
      HeapFree(heap, 0, work);
      return nullptr;
    }
  }
  work->request = request;
  InitializeCriticalSection(&work->ring.lock);
  InitializeConditionVariable(&work->ring.filled);
  InitializeConditionVariable(&work->ring.freed);
  work->readSlot = kSlotCount;
  SetUpArchiveReader(&work->reader);
  return work;
}

// Ends the decoder, removes an unfinished file, closes the archive and frees the work.
void ReleaseWork(ExtractionWork* work) {
  StopDecoder(work);
  DropPartFile(work);
  CloseArchiveReader(&work->reader);
  DeleteCriticalSection(&work->ring.lock);
  HANDLE heap = GetProcessHeap();
  for (Slot& slot : work->ring.slots) HeapFree(heap, 0, slot.bytes);
  work->~ExtractionWork();
  HeapFree(heap, 0, work);
}

// Decodes on a thread of its own and writes every entry on this one; the first failure ends it.
int ExtractEntries(ExtractionWork* work) {
  int res = OpenPayload(work);
  if (res != kArchiveOk) return res;
  CountProgressTotal(work);
  work->decoder.Reset(CreateThread(nullptr, kDecoderStackBytes, DecodeEntries, work,
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!work->decoder.IsValid()) return kArchiveMemoryError;
  uint32_t count = ArchiveEntryCount(&work->reader);
  for (uint32_t i = 0; i < count && res == kArchiveOk; ++i) res = ExtractEntryAt(work, i);
  return res;
}

}  // namespace

int ExtractPayload(const ExtractionRequest& request) {
  // A folder that cannot be made shows up as the create prompt of the first file.
  if (!IsDirectory(request.destination)) CreateDirectoryPath(request.destination);
  PrepareArchiveReading();
  ExtractionWork* work = CreateWork(&request);
  if (work == nullptr) {
    request.ui->reportError(request.ui->context, ArchiveErrorText(kArchiveMemoryError));
    return kArchiveMemoryError;
  }
  running = work;
  work->baseLength =
      BeginOutputPath(work->outputPath, std::size(work->outputPath), request.destination);
  int res = ExtractEntries(work);
  StopDecoder(work);
  // A cancel counts, whatever failed meanwhile; such a failure is not told.
  if (CancelSeen(work)) res = kExtractCancelled;
  if (res != kArchiveOk && res != kExtractCancelled) ShowErrorText(work, ArchiveErrorText(res));
  running = nullptr;
  ReleaseWork(work);
  return res;
}

void AbandonExtraction() {
  if (running == nullptr) return;
  ReleaseWork(running);
  running = nullptr;
}
