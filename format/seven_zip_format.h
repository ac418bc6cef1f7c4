// The framing every 7z archive begins with: the signature, the format version and the 32-byte
// start header that says where the archive's header lies, and the format's CRC-32. The signature's
// bytes are the LZMA SDK's own; nothing else of the SDK shows through this header.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr size_t kSevenZipSignatureBytes = 6;
constexpr size_t kSevenZipStartHeaderBytes = 32;

// Where the archive's header lies, after the start header: its offset from the end of the start
// header, its size and its CRC.
struct SevenZipNextHeader {
  uint64_t offset;
  uint64_t size;
  uint32_t crc;
};

// Builds the CRC tables; before the first CRC is computed (again is harmless).
void PrepareSevenZipCrc();
// The 7z format's CRC-32 of size bytes.
uint32_t SevenZipCrc(const void* data, size_t size);

// True when p starts with the signature (kSevenZipSignatureBytes readable).
bool HasSevenZipSignature(const uint8_t* p);
// True when p (kSevenZipStartHeaderBytes readable) is a start header: the signature and a right
// CRC over its last 20 bytes.
bool IsSevenZipStartHeader(const uint8_t* p);
// The same, with its fields into *next.
bool ReadSevenZipStartHeader(const uint8_t* p, SevenZipNextHeader* next);
// The fields of the start header at p, unchecked.
void DecodeSevenZipStartHeader(const uint8_t* p, SevenZipNextHeader* next);
// Writes the signature and the format version (0.4) into the first 8 bytes of p.
void WriteSevenZipSignature(uint8_t* p);
// Stores next into the start header at p and seals it with its CRC; the first 8 bytes stay.
void SealSevenZipStartHeader(uint8_t* p, const SevenZipNextHeader& next);
