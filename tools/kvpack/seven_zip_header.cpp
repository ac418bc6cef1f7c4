// Rewriting the header of a 7z archive: attributes without the Unix mode, clamped times, and the
// header compressed with LZMA behind the packed streams.
#include "seven_zip_header.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_util.h"
#include "format/byte_order.h"
#include "format/lzma_encoder.h"
#include "format/seven_zip_format.h"

namespace {

constexpr size_t kStartHeaderBytes = kSevenZipStartHeaderBytes;

// Property ids of the 7z header.
enum : uint8_t {
  kIdEnd = 0x00,
  kIdHeader = 0x01,
  kIdArchiveProperties = 0x02,
  kIdAdditionalStreamsInfo = 0x03,
  kIdMainStreamsInfo = 0x04,
  kIdFilesInfo = 0x05,
  kIdPackInfo = 0x06,
  kIdUnpackInfo = 0x07,
  kIdSubStreamsInfo = 0x08,
  kIdSize = 0x09,
  kIdCrc = 0x0A,
  kIdFolder = 0x0B,
  kIdCodersUnpackSize = 0x0C,
  kIdNumUnpackStream = 0x0D,
  kIdCTime = 0x12,
  kIdATime = 0x13,
  kIdMTime = 0x14,
  kIdWinAttributes = 0x15,
  kIdEncodedHeader = 0x17,
};

// Windows keeps attributes in the low 16 bits; 7zz puts the Unix mode in the high 16 and marks it
// with this bit.
constexpr uint32_t kUnixExtensionBit = 0x8000;
constexpr uint32_t kWindowsAttributeBits = 0x7FFF;

// The LZMA coder's id and the encoder settings for the header: the strongest level, a dictionary
// no larger than the header, one thread (the output then does not depend on the machine).
const uint8_t kLzmaCoderId[3] = {0x03, 0x01, 0x01};
constexpr uint32_t kHeaderDictionaryBytes = 1u << 20;

// A read position in a header; ok turns false at the first read past the end, and every read after
// it gives zeros.
struct HeaderCursor {
  uint8_t* data;
  size_t size;
  size_t pos;
  bool ok;
};

uint8_t ReadByte(HeaderCursor* c) {
  if (c->pos >= c->size) {
    c->ok = false;
    return 0;
  }
  return c->data[c->pos++];
}

// A 7z number: the count of leading one bits of the first byte is the count of bytes that follow
// (little-endian); the first byte's remaining bits are the value's highest part.
uint64_t ReadNumber(HeaderCursor* c) {
  uint8_t first = ReadByte(c);
  uint64_t value = 0;
  uint8_t mask = 0x80;
  for (int i = 0; i < 8; i++) {
    if ((first & mask) == 0) {
      uint64_t high = first & (mask - 1u);
      return value | (high << (8 * i));
    }
    value |= static_cast<uint64_t>(ReadByte(c)) << (8 * i);
    mask >>= 1;
  }
  return value;
}

void Skip(HeaderCursor* c, uint64_t count) {
  if (count > c->size - c->pos) {
    c->ok = false;
    c->pos = c->size;
    return;
  }
  c->pos += static_cast<size_t>(count);
}

// A count that must fit what the header can hold: at most one item per header byte.
bool ReadCount(HeaderCursor* c, uint64_t* count) {
  *count = ReadNumber(c);
  if (*count > c->size) c->ok = false;
  return c->ok;
}

// A vector of defined bits, one per item, or all defined. *defined gets one flag per item.
void ReadDefined(HeaderCursor* c, uint64_t items, std::vector<bool>* defined) {
  defined->assign(static_cast<size_t>(items), true);
  if (ReadByte(c) != 0) return;
  uint8_t bits = 0;
  for (size_t i = 0; i < items && c->ok; i++) {
    if (i % 8 == 0) bits = ReadByte(c);
    (*defined)[i] = (bits & (0x80 >> (i % 8))) != 0;
  }
}

size_t CountDefined(const std::vector<bool>& defined) {
  size_t count = 0;
  for (bool d : defined) count += d ? 1 : 0;
  return count;
}

void SkipDigests(HeaderCursor* c, uint64_t items, std::vector<bool>* defined) {
  ReadDefined(c, items, defined);
  Skip(c, 4 * static_cast<uint64_t>(CountDefined(*defined)));
}

bool SkipPackInfo(HeaderCursor* c) {
  ReadNumber(c);  // the position of the packed streams
  uint64_t streams = 0;
  if (!ReadCount(c, &streams)) return false;
  for (;;) {
    uint8_t id = ReadByte(c);
    if (!c->ok) return false;
    if (id == kIdEnd) return true;
    std::vector<bool> defined;
    if (id == kIdSize) {
      for (uint64_t i = 0; i < streams; i++) ReadNumber(c);
    } else if (id == kIdCrc) {
      SkipDigests(c, streams, &defined);
    } else {
      return false;
    }
  }
}

// One folder's coders; *outStreams gets the number of streams its coders put out.
bool SkipFolder(HeaderCursor* c, uint64_t* outStreams) {
  uint64_t coders = 0;
  if (!ReadCount(c, &coders) || coders == 0) return false;
  uint64_t totalIn = 0, totalOut = 0;
  for (uint64_t i = 0; i < coders; i++) {
    uint8_t flags = ReadByte(c);
    if ((flags & 0x80) != 0) return false;  // alternative methods: never written
    Skip(c, flags & 0x0F);
    uint64_t in = 1, out = 1;
    if ((flags & 0x10) != 0) {
      in = ReadNumber(c);
      out = ReadNumber(c);
    }
    if (in > 64 || out > 64) return false;
    totalIn += in;
    totalOut += out;
    if ((flags & 0x20) != 0) Skip(c, ReadNumber(c));
  }
  if (totalOut == 0 || totalIn + 1 < totalOut) return false;
  uint64_t bindPairs = totalOut - 1;
  for (uint64_t i = 0; i < bindPairs; i++) {
    ReadNumber(c);
    ReadNumber(c);
  }
  uint64_t packed = totalIn - bindPairs;
  if (packed > 1) {
    for (uint64_t i = 0; i < packed; i++) ReadNumber(c);
  }
  *outStreams = totalOut;
  return c->ok;
}

// The folders' list; *folderHasCrc gets one flag per folder.
bool SkipUnpackInfo(HeaderCursor* c, std::vector<bool>* folderHasCrc) {
  if (ReadByte(c) != kIdFolder) return false;
  uint64_t folders = 0;
  if (!ReadCount(c, &folders) || ReadByte(c) != 0) return false;  // no external folders
  std::vector<uint64_t> outStreams(static_cast<size_t>(folders));
  for (uint64_t& out : outStreams) {
    if (!SkipFolder(c, &out)) return false;
  }
  if (ReadByte(c) != kIdCodersUnpackSize) return false;
  for (uint64_t out : outStreams) {
    for (uint64_t i = 0; i < out; i++) ReadNumber(c);
  }
  folderHasCrc->assign(static_cast<size_t>(folders), false);
  for (;;) {
    uint8_t id = ReadByte(c);
    if (!c->ok) return false;
    if (id == kIdEnd) return true;
    if (id != kIdCrc) return false;
    SkipDigests(c, folders, folderHasCrc);
  }
}

bool SkipSubStreamsInfo(HeaderCursor* c, const std::vector<bool>& folderHasCrc) {
  std::vector<uint64_t> streams(folderHasCrc.size(), 1);
  uint8_t id = ReadByte(c);
  if (id == kIdNumUnpackStream) {
    for (uint64_t& n : streams) {
      if (!ReadCount(c, &n)) return false;
    }
    id = ReadByte(c);
  }
  if (id == kIdSize) {
    for (uint64_t n : streams) {
      for (uint64_t i = 1; i < n; i++) ReadNumber(c);
    }
    id = ReadByte(c);
  }
  if (id == kIdCrc) {
    uint64_t unknown = 0;
    for (size_t f = 0; f < streams.size(); f++) {
      if (streams[f] != 1 || !folderHasCrc[f]) unknown += streams[f];
    }
    if (unknown > c->size) return false;
    std::vector<bool> defined;
    SkipDigests(c, unknown, &defined);
    id = ReadByte(c);
  }
  return c->ok && id == kIdEnd;
}

bool SkipStreamsInfo(HeaderCursor* c) {
  std::vector<bool> folderHasCrc;
  for (;;) {
    uint8_t id = ReadByte(c);
    if (!c->ok) return false;
    switch (id) {
      case kIdEnd: return true;
      case kIdPackInfo:
        if (!SkipPackInfo(c)) return false;
        break;
      case kIdUnpackInfo:
        if (!SkipUnpackInfo(c, &folderHasCrc)) return false;
        break;
      case kIdSubStreamsInfo:
        if (!SkipSubStreamsInfo(c, folderHasCrc)) return false;
        break;
      default: return false;
    }
  }
}

// One property of the files that holds a value of width bytes per defined file (times,
// attributes); calls patch on each value in place.
template <typename Patch>
bool PatchValues(HeaderCursor* c, uint64_t files, size_t width, Patch patch) {
  std::vector<bool> defined;
  ReadDefined(c, files, &defined);
  if (ReadByte(c) != 0) return false;  // values kept in another stream: never written by 7zz
  size_t count = CountDefined(defined);
  if (!c->ok || count * width > c->size - c->pos) return false;
  for (size_t i = 0; i < count; i++) {
    patch(c->data + c->pos);
    c->pos += width;
  }
  return true;
}

bool PatchFilesInfo(HeaderCursor* c, const HeaderRewrite& rewrite) {
  uint64_t files = 0;
  if (!ReadCount(c, &files)) return false;
  for (;;) {
    uint64_t id = ReadNumber(c);
    if (!c->ok) return false;
    if (id == kIdEnd) return true;
    uint64_t size = ReadNumber(c);
    if (size > c->size - c->pos) return false;
    HeaderCursor property = {c->data + c->pos, static_cast<size_t>(size), 0, true};
    bool ok = true;
    if (id == kIdWinAttributes) {
      ok = PatchValues(&property, files, 4, [](uint8_t* value) {
        uint32_t attributes = LoadLe32(value);
        if ((attributes & kUnixExtensionBit) != 0) StoreLe32(value, attributes & kWindowsAttributeBits);
      });
    } else if (id == kIdMTime || id == kIdCTime || id == kIdATime) {
      ok = !rewrite.clampTimes || PatchValues(&property, files, 8, [&](uint8_t* value) {
        if (LoadLe64(value) > rewrite.clampTime) StoreLe64(value, rewrite.clampTime);
      });
    }
    if (!ok || !property.ok) return false;
    Skip(c, size);
  }
}

void WriteNumber(std::vector<uint8_t>* out, uint64_t value) {
  int extra = 0;
  while (extra < 8 && value >= (uint64_t{1} << (7 * (extra + 1)))) extra++;
  uint8_t first = static_cast<uint8_t>(0xFF00 >> extra);  // extra leading one bits
  if (extra < 8) first |= static_cast<uint8_t>(value >> (8 * extra));
  out->push_back(first);
  for (int i = 0; i < extra; i++) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// LZMA-compresses the plain header into *packed with its coder property bytes in props.
bool CompressHeader(const std::vector<uint8_t>& header, std::vector<uint8_t>* packed,
                    uint8_t props[kLzmaPropertyBytes], std::string* error) {
  int res = LzmaCompress(header.data(), header.size(), kHeaderDictionaryBytes, packed, props);
  if (res != 0) {
    *error = "cannot compress the archive's header (LZMA result " + std::to_string(res) + ")";
    return false;
  }
  return true;
}

// The encoded-header record: where the packed header lies (packPos, behind the start header) and
// how it is coded, with the plain header's size and CRC.
std::vector<uint8_t> EncodedHeaderRecord(uint64_t packPos, uint64_t packedSize,
                                         const uint8_t props[kLzmaPropertyBytes],
                                         uint64_t plainSize, uint32_t plainCrc) {
  std::vector<uint8_t> r;
  r.push_back(kIdEncodedHeader);
  r.push_back(kIdPackInfo);
  WriteNumber(&r, packPos);
  WriteNumber(&r, 1);
  r.push_back(kIdSize);
  WriteNumber(&r, packedSize);
  r.push_back(kIdEnd);
  r.push_back(kIdUnpackInfo);
  r.push_back(kIdFolder);
  WriteNumber(&r, 1);  // one folder
  r.push_back(0);      // not external
  WriteNumber(&r, 1);  // one coder
  r.push_back(static_cast<uint8_t>(sizeof kLzmaCoderId | 0x20));  // id size, has properties
  r.insert(r.end(), kLzmaCoderId, kLzmaCoderId + sizeof kLzmaCoderId);
  WriteNumber(&r, 5);
  r.insert(r.end(), props, props + kLzmaPropertyBytes);
  r.push_back(kIdCodersUnpackSize);
  WriteNumber(&r, plainSize);
  r.push_back(kIdCrc);
  r.push_back(1);  // all defined
  uint8_t crc[4];
  StoreLe32(crc, plainCrc);
  r.insert(r.end(), crc, crc + 4);
  r.push_back(kIdEnd);
  r.push_back(kIdEnd);
  return r;
}

bool ReadAt(int fd, uint64_t offset, void* buffer, size_t size) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    ssize_t got = pread(fd, p, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<size_t>(got);
  }
  return true;
}

int WriteAt(int fd, uint64_t offset, const void* data, size_t size) {
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return errno;
  return WriteAllToFd(fd, data, size);
}

// Reads the start header of the archive open at fd into start and *next, and the plain header it
// points to into *header, which must end the file and pass its CRC.
bool ReadPlainHeader(int fd, const std::string& path, uint64_t fileSize,
                     uint8_t start[kStartHeaderBytes], SevenZipNextHeader* next,
                     std::vector<uint8_t>* header, std::string* error) {
  if (fileSize < kStartHeaderBytes || !ReadAt(fd, 0, start, kStartHeaderBytes) ||
      !ReadSevenZipStartHeader(start, next)) {
    *error = path + " does not begin with a 7z start header";
    return false;
  }
  if (next->offset > fileSize || next->size > fileSize ||
      kStartHeaderBytes + next->offset + next->size != fileSize) {
    *error = path + ": the archive's header does not end the file";
    return false;
  }
  header->resize(static_cast<size_t>(next->size));
  if (!ReadAt(fd, kStartHeaderBytes + next->offset, header->data(), header->size()) ||
      SevenZipCrc(header->data(), header->size()) != next->crc) {
    *error = path + ": the archive's header cannot be read or fails its CRC";
    return false;
  }
  if (!header->empty() && (*header)[0] == kIdEncodedHeader) {
    *error = path + ": 7zz compressed the archive's header, which kvpack asked it not to (-mhc=off)";
    return false;
  }
  return true;
}

// Compresses the plain header into *packed, to be stored where the plain one began (packPos
// behind the start header), makes its encoded-header record behind it, and seals the start
// header to point to the record.
bool PackHeader(const std::vector<uint8_t>& header, uint64_t packPos,
                uint8_t start[kStartHeaderBytes], std::vector<uint8_t>* packed,
                std::vector<uint8_t>* record, std::string* error) {
  uint8_t props[kLzmaPropertyBytes];
  if (!CompressHeader(header, packed, props, error)) return false;
  *record = EncodedHeaderRecord(packPos, packed->size(), props, header.size(),
                                SevenZipCrc(header.data(), header.size()));
  SealSevenZipStartHeader(start, {packPos + packed->size(), record->size(),
                                  SevenZipCrc(record->data(), record->size())});
  return true;
}

// Writes the packed header and its record at offset at, cuts the file behind them and writes the
// start header last. Returns 0 or the errno value of the failure.
int WriteEncodedHeader(int fd, uint64_t at, const std::vector<uint8_t>& packed,
                       const std::vector<uint8_t>& record, const uint8_t start[kStartHeaderBytes]) {
  int err = WriteAt(fd, at, packed.data(), packed.size());
  if (err == 0) err = WriteAt(fd, at + packed.size(), record.data(), record.size());
  if (err == 0 && ftruncate(fd, static_cast<off_t>(at + packed.size() + record.size())) != 0) {
    err = errno;
  }
  if (err == 0) err = WriteAt(fd, 0, start, kStartHeaderBytes);
  return err;
}

}  // namespace

bool PatchPlainHeader(std::vector<uint8_t>* header, const HeaderRewrite& rewrite,
                      std::string* error) {
  HeaderCursor c = {header->data(), header->size(), 0, true};
  bool ok = ReadByte(&c) == kIdHeader;
  uint8_t id = ok ? ReadByte(&c) : 0;
  if (ok && id == kIdArchiveProperties) {
    for (uint8_t type = ReadByte(&c); c.ok && type != 0; type = ReadByte(&c)) Skip(&c, ReadNumber(&c));
    id = ReadByte(&c);
  }
  if (ok && id == kIdAdditionalStreamsInfo) {
    ok = SkipStreamsInfo(&c);
    id = ReadByte(&c);
  }
  if (ok && id == kIdMainStreamsInfo) {
    ok = SkipStreamsInfo(&c);
    id = ReadByte(&c);
  }
  if (ok && id == kIdFilesInfo) {
    ok = PatchFilesInfo(&c, rewrite);
    id = ReadByte(&c);
  }
  if (!ok || !c.ok || id != kIdEnd) {
    *error = "the archive's header cannot be read (at byte " + std::to_string(c.pos) + " of " +
             std::to_string(header->size()) + ")";
    return false;
  }
  return true;
}

bool RewriteArchiveHeader(const std::string& path, const HeaderRewrite& rewrite,
                          std::string* error) {
  FileDescriptor fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
  struct stat st;
  if (!fd.IsValid() || fstat(fd.Get(), &st) != 0) {
    *error = "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  uint8_t start[kStartHeaderBytes];
  SevenZipNextHeader next;
  std::vector<uint8_t> header;
  if (!ReadPlainHeader(fd.Get(), path, static_cast<uint64_t>(st.st_size), start, &next, &header,
                       error)) {
    return false;
  }
  if (!PatchPlainHeader(&header, rewrite, error)) {
    *error = path + ": " + *error;
    return false;
  }
  std::vector<uint8_t> packed, record;
  if (!PackHeader(header, next.offset, start, &packed, &record, error)) return false;
  int err = WriteEncodedHeader(fd.Get(), kStartHeaderBytes + next.offset, packed, record, start);
  int closed = CloseWritten(&fd);
  if (err == 0) err = closed;
  if (err != 0) {
    *error = "cannot write " + path + ": " + strerror(err);
    return false;
  }
  return true;
}
