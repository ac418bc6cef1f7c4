// Reading the NT headers of a PE file from its first bytes.
#include "format/pe_headers.h"

bool ReadPeHeaders(const uint8_t* head, size_t length, PeHeaders* headers) {
  using namespace pe_headers_detail;
  length = HeadLength(length);
  if (length < kLfanewOffset + 4) return false;
  if (head[0] != 'M' || head[1] != 'Z') return false;
  uint32_t ntOffset = LoadLe32(head + kLfanewOffset);
  if (ntOffset > kMaxNtHeadersOffset) return false;
  // The bound above keeps a 32-bit section table's start inside a full head; a short read must
  // still hold it.
  if (ntOffset + kOptionalHeaderOffset + kOptionalHeaderSize32 > length) return false;
  if (LoadLe32(head + ntOffset) != kPeSignature) return false;
  const uint8_t* file = head + ntOffset + kFileHeaderOffset;
  headers->machine = LoadLe16(file);
  headers->sectionCount = LoadLe16(file + 2);
  headers->optionalHeaderSize = LoadLe16(file + 16);
  headers->pe64 = headers->optionalHeaderSize == kOptionalHeaderSize64;
  headers->optionalOffset = ntOffset + kOptionalHeaderOffset;
  headers->sectionTableOffset = headers->optionalOffset +
                                (headers->pe64 ? kOptionalHeaderSize64 : kOptionalHeaderSize32);
  return true;
}
