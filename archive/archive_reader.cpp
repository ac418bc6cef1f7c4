// One pass over one 7z archive inside a package image, through the LZMA SDK's decoder.
#include "archive/archive_reader.h"

#include "archive/archive_state.h"
#include "format/seven_zip_format.h"

namespace {

// The look-ahead buffer OpenArchiveAt hands to the SDK's look stream. 0x40000 is 256 KiB. It comes
// from mainAlloc on the first open, stays for later opens, and is freed only by
// CloseArchiveReader.
constexpr size_t kLookBufferBytes = 0x40000;

// Messages for codes 2 to 17, in code order.
const wchar_t* const kErrorTexts[16] = {
    L"Memory error while decompressing archive",  // 2
    L"CRC error: corrupted archive",              // 3
    L"Archive format not supported",              // 4
    L"Unknown error",                             // 5
    L"Unexpected end of file",                    // 6
    L"Unknown error",                             // 7
    L"Unknown error",                             // 8
    L"Unknown error",                             // 9
    L"Unknown error",                             // 10
    L"Error while unpacking archive",             // 11
    L"Unknown error",                             // 12
    L"Unknown error",                             // 13
    L"Unknown error",                             // 14
    L"Unknown error",                             // 15
    L"Unexpected error in archive",               // 16
    L"Invalid or corrupted archive",              // 17
};

}  // namespace

// Only builds the CRC tables that the 7z decoder checks data against. Calling it once before any
// read is up to the caller.
void PrepareArchiveReading() { PrepareSevenZipCrc(); }

namespace {

// The SDK's stream over the reader's read interface.
SRes ReadInput(ISeekInStreamPtr stream, void* buffer, size_t* size) {
  // Recovers the InputStream from the vtable pointer the SDK passes. This works only because vt is
  // a member of InputStream and the SDK is given &input.vt.
  InputStream* input = Z7_CONTAINER_FROM_VTBL(stream, InputStream, vt);
  size_t wanted = *size;
  *size = 0;
  // On a failed read *size stays 0, so the SDK counts no bytes. The position moves only by the
  // bytes actually read, so a short read near the end keeps it equal to the input's true offset.
  if (input->io.read(input->io.context, buffer, &wanted) != 0) return SZ_ERROR_READ;
  *size = wanted;
  input->position += wanted;
  return SZ_OK;
}

// Turns the SDK's relative seeks into the absolute offsets io.seek takes. Example: with position
// 100, a SZ_SEEK_CUR offset of -40 gives base 100 and target 60, and both position and *offset
// become 60.
SRes SeekInput(ISeekInStreamPtr stream, Int64* offset, ESzSeek origin) {
  InputStream* input = Z7_CONTAINER_FROM_VTBL(stream, InputStream, vt);
  uint64_t base = 0;
  if (origin == SZ_SEEK_CUR) base = input->position;
  if (origin == SZ_SEEK_END && input->io.getLength(input->io.context, &base) != 0) {
    return SZ_ERROR_READ;
  }
  // A target before the start or past what a signed offset holds is no position of the input.
  if (base > static_cast<uint64_t>(INT64_MAX)) return SZ_ERROR_READ;
  Int64 start = static_cast<Int64>(base);
  // Negating start cannot overflow, since start is at most INT64_MAX. The second test keeps start
  // + *offset within Int64.
  if (*offset < -start || *offset > INT64_MAX - start) return SZ_ERROR_READ;
  uint64_t target = static_cast<uint64_t>(start + *offset);
  if (input->io.seek(input->io.context, target) != 0) return SZ_ERROR_READ;
  input->position = target;
  *offset = static_cast<Int64>(target);
  return SZ_OK;
}

int GetImageFileLength(void* context, uint64_t* length) {
  UInt64 value = 0;
  WRes res = File_GetLength(static_cast<CSzFile*>(context), &value);
  *length = value;
  return static_cast<int>(res);
}

// File_Seek takes a signed offset, so an offset above INT64_MAX fails here instead of turning
// negative.
int SeekImageFile(void* context, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return kArchiveFailed;
  Int64 position = static_cast<Int64>(offset);
  return static_cast<int>(File_Seek(static_cast<CSzFile*>(context), &position, SZ_SEEK_SET));
}

int ReadImageFile(void* context, void* buffer, size_t* size) {
  return static_cast<int>(File_Read(static_cast<CSzFile*>(context), buffer, size));
}

}  // namespace

// Position restarts at 0 because a new input starts unread. OpenArchiveAt later seeks and re-inits
// the look stream, so no earlier buffered bytes are read.
void UseArchiveInput(ArchiveReader* reader, const ImageReadCallbacks* io) {
  InputStream* input = &StateOf(reader)->input;
  input->io = *io;
  input->position = 0;
}

void UseImageFileInput(ArchiveReader* reader) {
  ImageReadCallbacks io = {&StateOf(reader)->imageFile, GetImageFileLength, SeekImageFile,
                           ReadImageFile};
  UseArchiveInput(reader, &io);
}

// input.vt is set before lookStream.realStream points at it. The null buffers and kNoBlock mean no
// look buffer and no cached block, so CloseArchiveReader frees nothing it never allocated, even
// without an open.
void SetUpArchiveReader(ArchiveReader* reader) {
  ArchiveReaderState* s = StateOf(reader);
  s->mainAlloc.Alloc = AllocateArchiveBytes;
  s->mainAlloc.Free = FreeArchiveBytes;
  s->tempAlloc.Alloc = AllocateArchiveBytes;
  s->tempAlloc.Free = FreeArchiveBytes;
  File_Construct(&s->imageFile);
  s->input.vt.Read = ReadInput;
  s->input.vt.Seek = SeekInput;
  UseImageFileInput(reader);
  LookToRead2_CreateVTable(&s->lookStream, False);
  s->lookStream.realStream = &s->input.vt;
  s->lookStream.buf = nullptr;
  s->lookStream.bufSize = 0;
  LookToRead2_INIT(&s->lookStream);
  SzArEx_Init(&s->database);
  s->blockIndex = kNoBlock;
  s->blockBuffer = nullptr;
  s->blockBufferSize = 0;
}

int ImageFileLength(ArchiveReader* reader, uint64_t* length) {
  const ImageReadCallbacks& io = StateOf(reader)->input.io;
  return io.getLength(io.context, length);
}

// These go through the SDK's stream, so that it always knows the input's position.
int ImageFileSeek(ArchiveReader* reader, uint64_t offset) {
  // Goes through SeekInput rather than io.seek so input.position follows the move. The SDK's later
  // SZ_SEEK_CUR seeks are computed from that position.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return kArchiveFailed;
  Int64 position = static_cast<Int64>(offset);
  return SeekInput(&StateOf(reader)->input.vt, &position, SZ_SEEK_SET);
}

int ImageFileRead(ArchiveReader* reader, void* buffer, size_t* size) {
  return ReadInput(&StateOf(reader)->input.vt, buffer, size);
}

namespace {

// These callbacks take the reader as context, so layout reads also pass through ImageFileSeek and
// ImageFileRead and keep the SDK's position current.
int GetArchiveImageLength(void* context, uint64_t* length) {
  return ImageFileLength(static_cast<ArchiveReader*>(context), length);
}

int SeekArchiveImage(void* context, uint64_t offset) {
  return ImageFileSeek(static_cast<ArchiveReader*>(context), offset);
}

int ReadArchiveImage(void* context, void* buffer, size_t* size) {
  return ImageFileRead(static_cast<ArchiveReader*>(context), buffer, size);
}

}  // namespace

ImageReadCallbacks ArchiveImageReads(ArchiveReader* reader) {
  return {reader, GetArchiveImageLength, SeekArchiveImage, ReadArchiveImage};
}

int OpenArchiveAt(ArchiveReader* reader, uint64_t offset) {
  ArchiveReaderState* s = StateOf(reader);
  // SzArEx_Open takes the stream's current position as the archive's base.
  if (ImageFileSeek(reader, offset) != 0) return kArchiveFailed;
  // The buffer is allocated only once per reader. bufSize and realStream are set again on each
  // open because CloseArchiveReader zeroes bufSize.
  if (!s->lookStream.buf) {
    s->lookStream.buf = static_cast<Byte*>(ISzAlloc_Alloc(&s->mainAlloc, kLookBufferBytes));
    if (!s->lookStream.buf) return kArchiveMemoryError;
  }
  s->lookStream.bufSize = kLookBufferBytes;
  s->lookStream.realStream = &s->input.vt;
  // Drops whatever the look stream buffered from an earlier position, since the seek above moved
  // the input.
  LookToRead2_INIT(&s->lookStream);
  return SzArEx_Open(&s->database, &s->lookStream.vt, &s->mainAlloc, &s->tempAlloc);
}

uint32_t ArchiveEntryCount(const ArchiveReader* reader) { return StateOf(reader)->database.NumFiles; }

uint32_t ArchiveBlockCount(const ArchiveReader* reader) {
  return StateOf(reader)->database.db.NumFolders;
}

uint64_t ArchiveBlockSize(const ArchiveReader* reader, uint32_t block) {
  return SzAr_GetFolderUnpackSize(&StateOf(reader)->database.db, block);
}

size_t ArchiveEntryName(const ArchiveReader* reader, uint32_t index, uint16_t* name) {
  return SzArEx_GetFileNameUtf16(&StateOf(reader)->database, index, name);
}

void GetArchiveEntryInfo(const ArchiveReader* reader, uint32_t index, ArchiveEntryInfo* info) {
  const CSzArEx* db = &StateOf(reader)->database;
  info->isFolder = SzArEx_IsDir(db, index) != 0;
  info->size = SzArEx_GetFileSize(db, index);
  info->block = db->FileToFolder[index];
  // Times and attributes are stored per entry only where their defined bit is set. An entry
  // without one reads as 0 with its has-flag false.
  info->hasTime = SzBitWithVals_Check(&db->MTime, index) != 0;
  info->timeHigh = info->hasTime ? db->MTime.Vals[index].High : 0;
  info->timeLow = info->hasTime ? db->MTime.Vals[index].Low : 0;
  info->hasAttributes = SzBitWithVals_Check(&db->Attribs, index) != 0;
  info->attributes = info->hasAttributes ? db->Attribs.Vals[index] : 0;
}

int ExtractEntry(ArchiveReader* reader, uint32_t index, const uint8_t** data, size_t* size) {
  ArchiveReaderState* s = StateOf(reader);
  size_t offset = 0;
  *size = 0;
  // SzArEx_Extract decodes the entry's whole block into blockBuffer, or reuses it when blockIndex
  // already names that block. offset is the entry's start inside the block, so *data points into
  // the cache, which the next extraction of another block may replace.
  SRes res = SzArEx_Extract(&s->database, &s->lookStream.vt, index, &s->blockIndex,
                            &s->blockBuffer, &s->blockBufferSize, &offset, size, &s->mainAlloc,
                            &s->tempAlloc);
  *data = res == SZ_OK ? s->blockBuffer + offset : nullptr;
  return res;
}

void CloseArchiveReader(ArchiveReader* reader) {
  ArchiveReaderState* s = StateOf(reader);
  // Each pointer goes back to its set-up value after being freed, so a second close frees nothing
  // twice.
  ISzAlloc_Free(&s->mainAlloc, s->blockBuffer);
  s->blockBuffer = nullptr;
  s->blockBufferSize = 0;
  s->blockIndex = kNoBlock;
  SzArEx_Free(&s->database, &s->mainAlloc);
  ISzAlloc_Free(&s->mainAlloc, s->lookStream.buf);
  s->lookStream.buf = nullptr;
  s->lookStream.bufSize = 0;
  File_Close(&s->imageFile);
}

const wchar_t* ArchiveErrorText(int code) {
  // Subtracting 2 in unsigned arithmetic maps codes 2 to 17 onto slots 0 to 15. Codes 0, 1 and any
  // negative code wrap to huge slots, so one comparison rejects both ends. Example: code 3 gives
  // slot 1, while code 0 gives 0xFFFFFFFE and so "Unknown error".
  uint32_t slot = static_cast<uint32_t>(code) - 2;
  if (slot <= 15) return kErrorTexts[slot];
  return L"Unknown error";
}
