// The headers of a PE file as the extractor reads its own from the first bytes of its file, and
// as kvpack reads stubs and libraries: the NT headers of a 32-bit (PE32) or 64-bit (PE32+) image,
// its section table and data directories, and the one rule for where the image ends. Portable;
// the small readers are inline, so that each program keeps only what it reads.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "format/byte_order.h"

// The extractor reads this many bytes of its own file to find its headers.
constexpr size_t kPeHeadBytes = 4096;

struct PeHeaders {
  uint16_t machine = 0;             // the file header's machine
  uint16_t sectionCount = 0;
  uint16_t optionalHeaderSize = 0;  // the file header's size field
  bool pe64 = false;                // that field says PE32+ (240 bytes)
  size_t optionalOffset = 0;        // 24 bytes after "PE\0\0" (e_lfanew)
  // The section table after an optional header of 240 bytes for PE32+, else 224: the extractor
  // goes by the size field's kind, not by its value.
  size_t sectionTableOffset = 0;
};

constexpr uint16_t kPeMachineX86 = 0x14C;
constexpr uint16_t kPeMachineX64 = 0x8664;
constexpr uint32_t kPeDirectoryResource = 2;
constexpr uint32_t kPeDirectorySecurity = 4;
constexpr uint32_t kPeDirectoryBaseReloc = 5;

// Reads the headers from the first length bytes of a file (at most kPeHeadBytes are looked at):
// "MZ", e_lfanew at most 3847, the PE signature there, and the bytes up to where a 32-bit
// section table would start. False otherwise.
bool ReadPeHeaders(const uint8_t* head, size_t length, PeHeaders* headers);

// The end of the image, where the package header follows: the raw-data end of the section with
// the largest raw-data pointer (among equal pointers the first in the table; a pointer of 0 never
// counts; 0 for an image without sections). False when the section table does not lie inside the
// bytes given.
inline bool FindPeImageEnd(const uint8_t* head, size_t length, const PeHeaders& headers,
                           uint32_t* end);

// Data directory index: its address and size, zeros when the image has fewer directories. False
// when the entry does not lie inside the bytes given.
inline bool ReadPeDataDirectory(const uint8_t* head, size_t length, const PeHeaders& headers,
                                uint32_t index, uint32_t* address, uint32_t* size);

// Definitions.

namespace pe_headers_detail {

constexpr uint32_t kMaxNtHeadersOffset = 0xF07;  // 3847: the NT headers start inside the head
constexpr size_t kLfanewOffset = 0x3C;
constexpr uint32_t kPeSignature = 0x00004550;
constexpr size_t kFileHeaderOffset = 4;
constexpr size_t kOptionalHeaderOffset = 24;
constexpr uint16_t kOptionalHeaderSize32 = 224;
constexpr uint16_t kOptionalHeaderSize64 = 240;
constexpr size_t kSectionHeaderBytes = 40;
// In the optional header: the number of data directories, then the directories, each an address
// and a size.
constexpr size_t kDirectoryCountOffset32 = 92;
constexpr size_t kDirectoryCountOffset64 = 108;
constexpr size_t kDirectoryBytes = 8;

inline size_t HeadLength(size_t length) { return length < kPeHeadBytes ? length : kPeHeadBytes; }

}  // namespace pe_headers_detail

inline bool FindPeImageEnd(const uint8_t* head, size_t length, const PeHeaders& headers,
                           uint32_t* end) {
  using namespace pe_headers_detail;
  size_t table = headers.sectionTableOffset;
  if (table > length || headers.sectionCount * kSectionHeaderBytes > length - table) return false;
  uint32_t imageEnd = 0;
  uint32_t maxPointer = 0;
  for (uint32_t i = 0; i < headers.sectionCount; ++i) {
    const uint8_t* section = head + table + i * kSectionHeaderBytes;
    uint32_t rawSize = LoadLe32(section + 16);
    uint32_t rawPointer = LoadLe32(section + 20);
    if (rawPointer > maxPointer) {
      imageEnd = rawPointer + rawSize;
      maxPointer = rawPointer;
    }
  }
  *end = imageEnd;
  return true;
}

inline bool ReadPeDataDirectory(const uint8_t* head, size_t length, const PeHeaders& headers,
                                uint32_t index, uint32_t* address, uint32_t* size) {
  using namespace pe_headers_detail;
  size_t countOffset = headers.optionalOffset +
                       (headers.pe64 ? kDirectoryCountOffset64 : kDirectoryCountOffset32);
  *address = 0;
  *size = 0;
  if (countOffset + 4 > length) return false;
  if (LoadLe32(head + countOffset) <= index) return true;
  size_t entry = countOffset + 4 + index * kDirectoryBytes;
  if (entry + kDirectoryBytes > length) return false;
  *address = LoadLe32(head + entry);
  *size = LoadLe32(head + entry + 4);
  return true;
}
