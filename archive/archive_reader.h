// One pass over one 7z archive inside a package image. The LZMA SDK's decoder reads it; this
// library alone sees the SDK: callers open, read entries and decode through the functions here.
// Portable: the extractor and kvpack use the same reader. It reads its input through a small read
// interface: the image file (opened by a file of each platform, archive_file_win.cpp or
// archive_file_posix.cpp), bytes in memory, or the caller's own.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "format/package_layout.h"

// Result codes of the archive operations: the LZMA SDK's result values, by their names here.
enum : int {
  kArchiveOk = 0,
  kArchiveDataError = 1,
  kArchiveMemoryError = 2,
  kArchiveCrcError = 3,
  kArchiveUnsupported = 4,
  kArchiveInputEnd = 6,
  kArchiveReadError = 8,
  kArchiveFailed = 11,
  kArchiveDamaged = 16,
  kArchiveNotAnArchive = 17,
};

constexpr uint32_t kNoBlock = 0xFFFFFFFF;

// What the archive stores of one entry besides its name.
struct ArchiveEntryInfo {
  bool isFolder;
  uint64_t size;        // unpacked bytes; 0 for a folder
  uint32_t block;       // the solid block holding its data; kNoBlock for none
  bool hasTime;         // the modification time, a UTC FILETIME's halves
  uint32_t timeHigh;
  uint32_t timeLow;
  bool hasAttributes;   // the attributes as stored (the high half may hold a Unix mode)
  uint32_t attributes;
};

// The reader's state, which only archive_reader.cpp knows (the SDK's streams, database and block
// cache), in storage of its own so that a reader lives on the caller's stack.
struct ArchiveReader {
  alignas(8) unsigned char state[1024];
};

// Builds the decoder's tables; once per process, before any archive is read.
void PrepareArchiveReading();

// Set-up that cannot fail; after it CloseArchiveReader is always safe. The reader's input is then
// its image file, not yet open.
void SetUpArchiveReader(ArchiveReader* reader);
// Opens the package image read-only (share read) as the reader's input; 0 or the system's error
// code. The Windows file takes a UTF-16 path, the host's a UTF-8 one.
int OpenImageFile(ArchiveReader* reader, const wchar_t* imagePath);
int OpenImageFileUtf8(ArchiveReader* reader, const char* imagePath);
// On the host: reads an open file descriptor (kept, and closed with the reader) as the image.
void UseImageFileDescriptor(ArchiveReader* reader, int fd);
// Reads the image through io from now on (io's functions and context must outlive the reader's
// use of them). The decoder needs nothing else of its input: a file, memory or anything that
// can say its length, seek and read.
void UseArchiveInput(ArchiveReader* reader, const ImageReadCallbacks* io);
// Reads size bytes at bytes as the image (archive_memory_input.cpp); the bytes must outlive the
// reader's use of them.
void UseMemoryInput(ArchiveReader* reader, const uint8_t* bytes, size_t size);
// Reads of the reader's input for a search through it (the runtime archive's signature): its
// length, moving to an offset, and reading up to *size bytes; each 0 on success.
int ImageFileLength(ArchiveReader* reader, uint64_t* length);
int ImageFileSeek(ArchiveReader* reader, uint64_t offset);
int ImageFileRead(ArchiveReader* reader, void* buffer, size_t* size);
// The reader's input as the package layout's read interface.
ImageReadCallbacks ArchiveImageReads(ArchiveReader* reader);
// Opens the archive whose signature starts at offset in the image file; an archive result.
int OpenArchiveAt(ArchiveReader* reader, uint64_t offset);

// The open archive's entries and solid blocks.
uint32_t ArchiveEntryCount(const ArchiveReader* reader);
uint32_t ArchiveBlockCount(const ArchiveReader* reader);
uint64_t ArchiveBlockSize(const ArchiveReader* reader, uint32_t block);
// The name of entry index as UTF-16 units, as the archive stores it ('/' between components),
// written with its terminator into name when name is not null. Returns the number of units
// with the terminator.
size_t ArchiveEntryName(const ArchiveReader* reader, uint32_t index, uint16_t* name);
void GetArchiveEntryInfo(const ArchiveReader* reader, uint32_t index, ArchiveEntryInfo* info);
// Decodes entry index (through the block cache); on kArchiveOk its bytes are *size bytes at
// *data, valid until the next call or the close.
int ExtractEntry(ArchiveReader* reader, uint32_t index, const uint8_t** data, size_t* size);

// Releases block buffer, database, look buffer and image file, in that order; skips what was
// never acquired.
void CloseArchiveReader(ArchiveReader* reader);

// Built-in English text for an archive result code.
const wchar_t* ArchiveErrorText(int code);
