// Small 7z archives written by the tests themselves (uncompressed header, Copy method).
#include "seven_zip_builder.h"

#include "archive/archive_reader.h"
#include "format/seven_zip_format.h"

namespace {

// Property ids of the 7z header that BuildCopyArchive writes. Each is one byte placed before its
// section, and each kEnd closes the innermost open section.
enum : uint8_t {
  kEnd = 0x00, kHeader = 0x01, kMainStreamsInfo = 0x04, kFilesInfo = 0x05, kPackInfo = 0x06,
  kUnpackInfo = 0x07, kSubStreamsInfo = 0x08, kSize = 0x09, kCrc = 0x0A, kFolder = 0x0B,
  kCodersUnpackSize = 0x0C, kNumUnpackStream = 0x0D, kEmptyStream = 0x0E, kEmptyFile = 0x0F,
  kName = 0x11,
};

// Appends the value low byte first, so 0x11223344 becomes 44 33 22 11. PutU64 does the same over
// eight bytes.
void PutU32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutU64(std::vector<uint8_t>* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Packs the flags most significant bit first, and unused trailing bits stay zero. For example, ten
// flags take two bytes, and flag 9 lands in 0x40 of byte 1.
std::vector<uint8_t> BitVector(const std::vector<bool>& bits) {
  std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return bytes;
}

// SIZE_MAX as length means "from `from` to the end of bytes", so from must not exceed
// bytes.size().
uint32_t Crc(const std::vector<uint8_t>& bytes, size_t from = 0, size_t length = SIZE_MAX) {
  if (length == SIZE_MAX) length = bytes.size() - from;
  return SevenZipCrc(bytes.data() + from, length);
}

// Builds the 32-byte start header: 8 fixed bytes, a CRC, then the next header's offset, size and
// CRC. The CRC is computed over those 20 trailing bytes but is written before them.
std::vector<uint8_t> StartHeader(uint64_t nextOffset, uint64_t nextSize, uint32_t nextCrc) {
  PrepareArchiveReading();
  std::vector<uint8_t> out = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04};
  std::vector<uint8_t> rest;
  PutU64(&rest, nextOffset);
  PutU64(&rest, nextSize);
  PutU32(&rest, nextCrc);
  PutU32(&out, Crc(rest));
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

}  // namespace

// The loop counts the extra bytes i and sets one leading one bit per byte. The high part of value
// fills the bits below those ones. For 0x1234: 0x1234 is not below 128 but is below 16384, so i is
// 1 and the output is 0x92 0x34. Values below 128 take one byte, and values of 2^56 or more give
// 0xFF followed by eight bytes.
void PutSevenZipNumber(std::vector<uint8_t>* out, uint64_t value) {
  uint8_t first = 0;
  uint8_t mask = 0x80;
  int i = 0;
  for (; i < 8; ++i) {
    if (value < (uint64_t{1} << (7 * (i + 1)))) {
      first |= static_cast<uint8_t>(value >> (8 * i));
      break;
    }
    first |= mask;
    mask >>= 1;
  }
  out->push_back(first);
  for (; i > 0; --i) {
    out->push_back(static_cast<uint8_t>(value));
    value >>= 8;
  }
}

// Reads extra bytes while the next leading bit is set. At the first clear bit, the bits below it
// become the top part. For 0x92 0x34: one byte 0x34 is read, then (0x92 & 0x3F) << 8 is added,
// giving 0x1234. bytes.at throws std::out_of_range on input that is too short.
uint64_t ReadSevenZipNumber(const std::vector<uint8_t>& bytes, size_t* at) {
  uint8_t first = bytes.at((*at)++);
  uint8_t mask = 0x80;
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    if ((first & mask) == 0) return value | (static_cast<uint64_t>(first & (mask - 1)) << (8 * i));
    value |= static_cast<uint64_t>(bytes.at((*at)++)) << (8 * i);
    mask >>= 1;
  }
  // All eight leading bits set: the value is the eight following bytes alone.
  return value;
}

// Offset, size and CRC of the next header are all zero, but the start header's own CRC still
// covers those 20 bytes.
std::vector<uint8_t> BuildEmptyArchive() { return StartHeader(0, 0, 0); }

std::vector<uint8_t> BuildCopyArchive(const std::vector<BuiltEntry>& entries,
                                      const uint32_t* blockCrc) {
  PrepareArchiveReading();
  std::vector<uint8_t> packed;
  std::vector<const BuiltEntry*> streams;
  std::vector<bool> emptyStream;
  std::vector<bool> emptyFile;
  for (const BuiltEntry& e : entries) {
    // Folders and zero-length files get no stream. emptyFile lists only those stream-less entries,
    // in order: true for an empty file, false for a folder.
    bool hasData = !e.isFolder && !e.data.empty();
    emptyStream.push_back(!hasData);
    if (hasData) {
      streams.push_back(&e);
      packed.insert(packed.end(), e.data.begin(), e.data.end());
    } else {
      emptyFile.push_back(!e.isFolder);
    }
  }

  std::vector<uint8_t> h = {kHeader};
  if (!streams.empty()) {
    h.push_back(kMainStreamsInfo);
    h.push_back(kPackInfo);
    // Pack position 0 and a single pack stream holding every data entry's bytes back to back.
    PutSevenZipNumber(&h, 0);
    PutSevenZipNumber(&h, 1);
    h.push_back(kSize);
    PutSevenZipNumber(&h, packed.size());
    h.push_back(kEnd);
    h.push_back(kUnpackInfo);
    h.push_back(kFolder);
    PutSevenZipNumber(&h, 1);
    h.push_back(0);     // folders stored here
    PutSevenZipNumber(&h, 1);   // one coder
    h.push_back(0x01);  // simple coder, one-byte method id
    h.push_back(0x00);  // Copy
    h.push_back(kCodersUnpackSize);
    // With Copy, the unpacked size equals the packed size.
    PutSevenZipNumber(&h, packed.size());
    if (blockCrc != nullptr) {
      h.push_back(kCrc);
      h.push_back(1);  // all defined
      PutU32(&h, *blockCrc);
    }
    h.push_back(kEnd);
    h.push_back(kSubStreamsInfo);
    h.push_back(kNumUnpackStream);
    PutSevenZipNumber(&h, streams.size());
    h.push_back(kSize);
    // Sizes of all streams but the last, which the reader derives as the remainder. For sizes 3,
    // 5, 2 only 3 and 5 are written, and 2 is 10 − 8.
    for (size_t i = 0; i + 1 < streams.size(); ++i) PutSevenZipNumber(&h, streams[i]->data.size());
    h.push_back(kCrc);
    h.push_back(1);  // all defined
    for (const BuiltEntry* s : streams) PutU32(&h, Crc(s->data));
    // The first kEnd closes SubStreamsInfo, the second closes MainStreamsInfo.
    h.push_back(kEnd);
    h.push_back(kEnd);
  }
  h.push_back(kFilesInfo);
  PutSevenZipNumber(&h, entries.size());
  // The bit vectors are needed only when some entry has no stream. kEmptyFile's vector is as long
  // as the number of such entries, not the entry count.
  if (streams.size() != entries.size()) {
    std::vector<uint8_t> bits = BitVector(emptyStream);
    h.push_back(kEmptyStream);
    PutSevenZipNumber(&h, bits.size());
    h.insert(h.end(), bits.begin(), bits.end());
    bits = BitVector(emptyFile);
    h.push_back(kEmptyFile);
    PutSevenZipNumber(&h, bits.size());
    h.insert(h.end(), bits.begin(), bits.end());
  }
  std::vector<uint8_t> names = {0};  // names stored here
  for (const BuiltEntry& e : entries) {
    // Names are written UTF-16 little-endian, keeping only the low 16 bits of each wchar_t. Each
    // name ends with two zero bytes.
    for (wchar_t c : e.name) {
      names.push_back(static_cast<uint8_t>(c));
      names.push_back(static_cast<uint8_t>(c >> 8));
    }
    names.push_back(0);
    names.push_back(0);
  }
  h.push_back(kName);
  PutSevenZipNumber(&h, names.size());
  h.insert(h.end(), names.begin(), names.end());
  // The first kEnd closes FilesInfo, the second closes Header.
  h.push_back(kEnd);
  h.push_back(kEnd);

  // The header follows the packed data directly after the start header, so its offset is
  // packed.size().
  std::vector<uint8_t> archive = StartHeader(packed.size(), h.size(), Crc(h));
  archive.insert(archive.end(), packed.begin(), packed.end());
  archive.insert(archive.end(), h.begin(), h.end());
  return archive;
}
