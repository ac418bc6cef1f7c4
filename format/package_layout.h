// Layout of a package image: the stub's PE image, then an 18-byte package header, the payload
// archive and the runtime archive, and a signing tool's certificate table behind them. Pure logic
// over bytes and a small read interface: the one reader of the layout for the extractor, kvpack
// and the tests; no file calls here.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "format/pe_headers.h"

constexpr size_t kImageHeadBytes = kPeHeadBytes;  // bytes read to find the end of the PE image
constexpr size_t kPackageHeaderBytes = 18;    // "KV", payload size, declared image size
constexpr size_t kSignatureScanBytes = 0x8000;

// Where the payload archive starts: right behind the package header at the end of the PE image.
inline uint64_t PackagePayloadOffset(uint32_t imageEnd) {
  return static_cast<uint64_t>(imageEnd) + kPackageHeaderBytes;
}

// Finds the end of the PE image (the offset of the package header) in the first bytes of the
// file: the raw-data end of the section with the largest raw-data pointer. headLength is the
// number of bytes actually read (at most kImageHeadBytes). The section table follows a 240-byte
// optional header when the file header says so (PE32+), else a 224-byte one (PE32). Returns false
// for no "MZ", e_lfanew above 3847, no PE signature, or a section table that does not lie inside
// the bytes read.
bool FindImageEnd(const uint8_t* head, size_t headLength, uint32_t* imageEnd);

// True when the header starts with its two magic bytes "KV". The extractor does not ask: it
// takes the two sizes behind any two bytes.
bool HasPackageMagic(const uint8_t header[kPackageHeaderBytes]);
// Decodes the two 64-bit little-endian fields after the (unchecked) two magic bytes.
void DecodePackageHeader(const uint8_t header[kPackageHeaderBytes], uint64_t* payloadSize,
                         uint64_t* declaredImageSize);
// Writes a package header ("KV" and the two sizes) into 18 bytes.
void EncodePackageHeader(uint64_t payloadSize, uint64_t declaredImageSize,
                         uint8_t header[kPackageHeaderBytes]);

// Sequential reads of the image file, as the scan needs them.
struct ImageReadCallbacks {
  void* context;
  // Length of the whole file; 0 on success.
  int (*getLength)(void* context, uint64_t* length);
  // Moves to an absolute offset; 0 on success.
  int (*seek)(void* context, uint64_t offset);
  // Reads up to *size bytes, stopping early only at the end of the file; *size gets the bytes
  // read. 0 on success.
  int (*read)(void* context, void* buffer, size_t* size);
};

// What ReadImageLayout finds of an image (it sets every field).
struct ImageLayout {
  uint32_t imageEnd;    // the end of the stub's PE image: the package header's offset
  uint16_t machine;     // the stub's machine (kPeMachineX86, kPeMachineX64)
  bool hasMagic;        // the package header starts with "KV"
  uint64_t payloadSize; // the header's two fields
  uint64_t declaredSize;
  uint64_t fileSize;    // the file's length
  // A signing tool's certificate table: the security directory's size (0 when it has none), and
  // the bytes behind the declared size when they are exactly such a table (MeasureSignatureTail),
  // else 0.
  uint32_t certificateTableSize;
  uint64_t signatureTail;
};

// Results of ReadImageLayout.
enum ImageLayoutResult : int {
  kLayoutOk = 0,
  kLayoutReadFailed = 1,   // the file cannot be measured or read
  kLayoutNoProgram = 2,    // no PE image whose end can be found at the start of the file
  kLayoutNoHeader = 3,     // the file ends inside the package header
};

// Reads the layout of a package image up to its package header: the PE image's end from the
// file's first kImageHeadBytes, the header's fields (magic not required), the file's length and
// a certificate table. What the header's sizes claim is the caller's to judge.
int ReadImageLayout(const ImageReadCallbacks* io, ImageLayout* layout);

// Finds the runtime archive's 7z start header at or after *position (the byte after the payload
// archive): the first offset whose six signature bytes match and whose start-header CRC is right.
// Sets *imageLength to the file's length. Returns true with the absolute offset in *position;
// false on a read failure or when the file ends first. PrepareArchiveReading must have run.
bool LocateArchiveSignature(const ImageReadCallbacks* io, uint64_t* position,
                            uint64_t* imageLength);

// Where a signing tool put its certificate table: the PE security directory (data directory 4),
// whose "address" is a file offset. Reads it from the first bytes of the file, as FindImageEnd
// does; *offset and *size are 0 for an image without one. False when the headers cannot be read.
bool FindCertificateTable(const uint8_t* head, size_t headLength, uint32_t* offset,
                          uint32_t* size);

// Signing a package image appends a certificate table behind the package data, which the declared
// image size does not count. Returns the number of bytes the file has beyond declaredSize when
// they are exactly such a table: it starts at declaredSize, or at declaredSize rounded up to a
// multiple of 8 with zero bytes between, as signing tools pad it; the security directory
// (tableOffset, tableSize) points at it and covers the rest of the file exactly; and it is a
// sequence of certificate entries, each a 32-bit length of at least 8 (its own header included)
// padded to a multiple of 8, that fills it. Returns 0 in every other case, and for an image whose
// file is not longer than declaredSize.
uint64_t MeasureSignatureTail(const ImageReadCallbacks* io, uint64_t declaredSize,
                              uint32_t tableOffset, uint32_t tableSize);
