// The payload extraction, in the LZMA SDK's own shape: one result, the loop stops at the first
// failure, one clean-up tail that closes what was opened.
#include "archive/payload_extractor.h"

#include "archive/archive_reader.h"
#include "archive/entry_file.h"
#include "archive/entry_names.h"
#include "archive/extract_rules.h"
#include "common/package_limits.h"
#include "common/path_helpers.h"
#include "common/run_report.h"
#include "common/text_buffer.h"

#include <iterator>

namespace {

static_assert(sizeof(wchar_t) == sizeof(uint16_t), "entry names are copied as UTF-16 units");

constexpr DWORD kPauseAfterCloseMs = 400;
constexpr int kPathBufferBytes = static_cast<int>(kPathBufferUnits * sizeof(wchar_t));
// A message is a language text (cut to a PathBuffer by the expansion) followed by a full path,
// so that the path always fits whole.
constexpr size_t kMessageUnits = 2 * kPathBufferUnits;

// Working storage of one extraction.
struct ExtractionWork {
  ArchiveReader reader;
  wchar_t outputPath[kPathBufferUnits];
  size_t baseLength;  // the destination folder and its separator; 0 when it does not fit
  wchar_t message[kMessageUnits];
  uint32_t timeHigh;
  uint32_t timeLow;
};

enum CreateOutcome { kCreated, kCreateSkipped, kCreateCancelled };

// message := the expanded language text, then the path.
void ComposeMessage(wchar_t* message, const wchar_t* languageText, const wchar_t* path) {
  EvalVarBuf(languageText, message, kPathBufferBytes);
  AppendText(message, kMessageUnits, path);
}

void AdvanceProgress(uint64_t units) {
  sfx.progressDone += units;
  UpdateProgress();
}

// Publishes the entry's name, as the archive stores it, for the progress box's label.
void ShowEntryLabel(const wchar_t* name) {
  PublishProgress(name, sfx.progressDone, sfx.progressTotal);
}

int OpenPayload(ArchiveReader* reader) {
  if (OpenImageFile(reader, sfx.extractImagePath) != 0) return kArchiveFailed;
  uint32_t offset = sfx.extractArchiveOffset != nullptr ? *sfx.extractArchiveOffset : 0;
  return OpenArchiveAt(reader, offset);
}

void CountProgressTotal(const ArchiveReader* reader) {
  sfx.progressTotal = 0;
  sfx.progressDone = 0;
  uint32_t count = ArchiveEntryCount(reader);
  for (uint32_t i = 0; i < count; ++i) {
    ArchiveEntryInfo entry;
    GetArchiveEntryInfo(reader, i, &entry);
    sfx.progressTotal += entry.isFolder ? 1 : entry.size + 1;
  }
}

// Creates the output file; a file that cannot be created brings up the create prompt, asked
// again after Try Again for as long as the user chooses it.
CreateOutcome CreateOutputFile(ExtractionWork* work, HANDLE* file) {
  for (;;) {
    wchar_t extended[kFileSystemPathUnits];
    *file = CreateEntryFile(FileSystemPath(work->outputPath, extended, std::size(extended)));
    if (*file != INVALID_HANDLE_VALUE) return kCreated;
    ComposeMessage(work->message, L"#errorcreatefile", work->outputPath);
    int answer = AskAfterCreateFailure(work->message);
    if (answer == IDTRYAGAIN) continue;
    if (answer == IDCONTINUE) return kCreateSkipped;
    return kCreateCancelled;  // Cancel, or a box that could not be shown
  }
}

// Writes one file entry whose bytes are data[0..size) to the output path, after asking the hook.
int WriteFileEntry(ExtractionWork* work, ArchiveEntryInfo* entry, const uint8_t* data,
                   size_t size) {
  work->timeHigh = entry->timeHigh;
  work->timeLow = entry->timeLow;
  uint64_t size64 = size;
  int answer = kFileHookWrite;
  if (sfx.extractFileHook != nullptr) {
    answer = sfx.extractFileHook(work->outputPath, static_cast<uint32_t>(size64),
                                 static_cast<uint32_t>(size64 >> 32), &work->timeHigh,
                                 &work->timeLow);
  }
  if (answer == kFileHookCancel) {
    sfx.cancelFlag = 1;
    return kExtractCancelled;
  }
  if (sfx.cancelFlag) return kExtractCancelled;
  if (answer == kFileHookSkip) {
    LogFile(kFileSkipped, work->outputPath);
    AdvanceProgress(size64 + 1);
    return kArchiveOk;
  }

  HANDLE file = INVALID_HANDLE_VALUE;
  CreateOutcome created = CreateOutputFile(work, &file);
  if (created != kCreated) LogFile(kFileFailed, work->outputPath);
  if (created == kCreateCancelled) return kArchiveFailed;
  if (created == kCreateSkipped) {
    AdvanceProgress(size64 + 1);
    return kArchiveOk;
  }
  bool complete = WriteEntryBytes(file, data, size);
  if (!complete) {
    ComposeMessage(work->message, L"#errorwritefile", work->outputPath);
    ShowErrorText(work->message);
  }
  AdvanceProgress(size64 + 1);
  entry->timeHigh = work->timeHigh;
  entry->timeLow = work->timeLow;
  wchar_t extended[kFileSystemPathUnits];
  unsigned long closed = CloseEntryFile(
      file, FileSystemPath(work->outputPath, extended, std::size(extended)), *entry, complete);
  LogFile(complete && closed == 0 ? kFileWritten : kFileFailed, work->outputPath);
  if (!complete) return kArchiveFailed;
  return static_cast<int>(closed);
}

// Handles entry index: name checks, label, decoding, then the file or the folder entry.
int ExtractEntryAt(ExtractionWork* work, uint32_t index) {
  size_t nameUnits = ArchiveEntryName(&work->reader, index, nullptr);
  if (nameUnits > kEntryNameUnitsWithTerminator || work->baseLength == 0 ||
      !EntryNameFits(work->baseLength, nameUnits, std::size(work->outputPath))) {
    return kArchiveFailed;
  }
  if (sfx.cancelFlag) return kExtractCancelled;
  wchar_t* name = work->outputPath + work->baseLength;
  ArchiveEntryName(&work->reader, index, reinterpret_cast<uint16_t*>(name));
  name[nameUnits > 0 ? nameUnits - 1 : 0] = L'\0';
  if (!IsSafeEntryName(name)) {
    // Nothing of the entry is written: the name could lead outside the destination folder or
    // to a device.
    ComposeMessage(work->message, L"#InvalidFileName", name);
    ReportExtractionError(work->message);
    return kArchiveFailed;
  }
  ShowEntryLabel(name);
  const uint8_t* data = nullptr;
  size_t size = 0;
  int res = ExtractEntry(&work->reader, index, &data, &size);
  if (res != kArchiveOk) return res;
  UseBackslashes(name);
  ArchiveEntryInfo entry;
  GetArchiveEntryInfo(&work->reader, index, &entry);
  if (entry.isFolder) {
    // Nothing is made for a folder entry; folders appear with the files in them.
    AdvanceProgress(1);
    return kArchiveOk;
  }
  return WriteFileEntry(work, &entry, data, size);
}

}  // namespace

void UpdateProgress() {
  if (sfx.progressTotal == 0) return;
  PublishProgress(nullptr, sfx.progressDone, sfx.progressTotal);
}

void ShowErrorText(const wchar_t* text) {
  const wchar_t* expanded = EvalVar(text);
  ReportExtractionError(expanded != nullptr ? expanded : text);
}

int ExtractArchiveFiles() {
  PrepareArchiveReading();
  ExtractionWork work;
  SetUpArchiveReader(&work.reader);
  work.baseLength =
      BeginOutputPath(work.outputPath, std::size(work.outputPath), sfx.extractDestDir);
  int res = OpenPayload(&work.reader);
  if (res == kArchiveOk) {
    CountProgressTotal(&work.reader);
    uint32_t count = ArchiveEntryCount(&work.reader);
    for (uint32_t i = 0; i < count; ++i) {
      res = ExtractEntryAt(&work, i);
      if (res != kArchiveOk) break;
    }
  }
  if (res != kArchiveOk && !sfx.cancelFlag) ShowErrorText(ArchiveErrorText(res));
  CloseArchiveReader(&work.reader);
  return res;
}

int ExtractPackage(const wchar_t* imagePath, const wchar_t* destDir, const uint32_t* archiveOffset,
                   KVPageProc progressCallback, ExtractFileHook fileHook) {
  sfx.cancelFlag = 0;
  sfx.progressBox = nullptr;
  sfx.extractImagePath = imagePath;
  sfx.extractDestDir = destDir;
  sfx.extractArchiveOffset = archiveOffset;
  sfx.extractFileHook = fileHook;
  // A folder that cannot be made shows up as the create prompt of the first file.
  if (!IsDirectory(destDir)) CreateDirectoryPath(destDir);
  // A silent run opens no box (and needs no pause after it).
  bool boxed = ShowsProgressBox();
  if (boxed) ShowProgressBox(progressCallback);
  // The box keeps its bar and label up to date on its own thread; the label reads
  // "%KVEXTTEXT%" with EXTNAME set to the entry's name.
  if (sfx.progressBox != nullptr) {
    TrackProgress(sfx.progressBar, sfx.progressLabel, L"EXTNAME", L"%KVEXTTEXT%");
  }
  int result = ExtractArchiveFiles();
  if (sfx.progressBox != nullptr) SendMessageW(sfx.progressBox, kProgressCloseMessage, 0, 0);
  sfx.progressBox = nullptr;
  if (boxed) Sleep(kPauseAfterCloseMs);
  return result;
}
