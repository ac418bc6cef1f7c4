// Package images with controlled faults for tests.
#include "package_fixture.h"

#include <algorithm>

#include "format/package_layout.h"
#include "seven_zip_builder.h"

namespace {

// Writes the low two bytes of value at offset at, least significant byte first; the caller must
// already have sized bytes to hold them.
void PutU16(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 2; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Same as PutU16 but for four bytes, the width of e_lfanew, the PE signature and the section raw
// pointer and size.
void PutU32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Filler without a 7z signature in it.
std::vector<uint8_t> Junk(size_t size) {
  std::vector<uint8_t> bytes(size);
  // A fixed cycle of 23 byte values, so the same size always yields the same bytes.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(0x41 + i % 23);
  return bytes;
}

}  // namespace

// Writes only MZ, e_lfanew, the PE signature, NumberOfSections, SizeOfOptionalHeader and each
// section's raw size and pointer; every other byte stays zero.
std::vector<uint8_t> MakePeHead(const PeHeadSpec& spec) {
  // Room for the whole table while writing it, for offsets that fit a head at all.
  size_t tableStart = spec.ntOffset + 24 + (spec.optionalHeaderSize == 240 ? 240 : 224);
  // The table begins after the 4-byte signature, the 20-byte file header and a 224-byte optional
  // header, or a 240-byte one only when the size field is exactly 240, so 200 still places it as
  // 224. With ntOffset 0x10000 or more, tableEnd is 0 and no entry is written, which keeps an
  // e_lfanew of 0x80000000 from sizing the buffer to gigabytes.
  size_t tableEnd = spec.ntOffset < 0x10000 ? tableStart + spec.sections.size() * 40 : 0;
  // Big enough for the whole table while writing; the final resize cuts it back to spec.length, so
  // a short head can end inside the table.
  std::vector<uint8_t> head(std::max(spec.length, tableEnd), 0);
  if (spec.mz) {
    head[0] = 'M';
    head[1] = 'Z';
  }
  // e_lfanew is written even when it points past the head.
  PutU32(&head, 0x3C, spec.ntOffset);
  // The size field at +20 needs bytes up to ntOffset+22; otherwise none of the NT fields are
  // written.
  if (spec.ntOffset + 22 <= head.size()) {
    if (spec.peSignature) PutU32(&head, spec.ntOffset, 0x00004550);
    // 0xFFFF means the given count, so a test can declare 30 sections while writing only 3.
    PutU16(&head, spec.ntOffset + 6,
           spec.declaredSections == 0xFFFF ? spec.sections.size() : spec.declaredSections);
    PutU16(&head, spec.ntOffset + 20, spec.optionalHeaderSize);
  }
  // Each 40-byte entry gets SizeOfRawData at +16 and PointerToRawData at +20.
  for (size_t i = 0; tableEnd != 0 && i < spec.sections.size(); ++i) {
    size_t at = tableStart + i * 40;
    PutU32(&head, at + 16, spec.sections[i].rawSize);
    PutU32(&head, at + 20, spec.sections[i].rawPointer);
  }
  head.resize(spec.length);
  return head;
}

bool BuildPackageImage(const PackageSpec& spec, BuiltPackage* package) {
  uint32_t imageEnd = 0;
  // The image end comes from the same head size a reader inspects. It must lie inside the stub,
  // because the stub is copied up to it.
  size_t headLength = std::min(spec.stub.size(), kImageHeadBytes);
  if (!FindImageEnd(spec.stub.data(), headLength, &imageEnd) || imageEnd > spec.stub.size())
    return false;
  std::vector<uint8_t> body(spec.payload);
  uint64_t runtimeStart = body.size();
  switch (spec.fault) {
    case PackageFault::kJunkBetweenArchives: {
      std::vector<uint8_t> junk = Junk(5000);
      // A signature whose start-header CRC is wrong must be passed over.
      std::vector<uint8_t> fake = BuildEmptyArchive();
      // In the 7z layout, byte 8 begins the stored start-header CRC, so flipping bits there keeps
      // the signature but breaks the check.
      fake[8] ^= 0x5A;
      // At offset 1000 of the 5000 filler bytes, so the fake lies between the payload and the
      // runtime archive.
      std::copy(fake.begin(), fake.end(), junk.begin() + 1000);
      body.insert(body.end(), junk.begin(), junk.end());
      break;
    }
    case PackageFault::kStartHeaderAcrossBlock: {
      // 16 bytes short of one scan block counted from the payload's end, so the runtime's start
      // header begins 16 bytes before that block ends and spans the boundary.
      std::vector<uint8_t> junk = Junk(kSignatureScanBytes - 16);
      body.insert(body.end(), junk.begin(), junk.end());
      break;
    }
    default:
      break;
  }
  // Relative to payloadOffset, taken after any filler.
  runtimeStart = body.size();
  if (spec.fault == PackageFault::kBareStartHeaderAtEnd) {
    // Only the empty archive goes in, so its start header ends exactly at the file's end.
    std::vector<uint8_t> bare = BuildEmptyArchive();
    body.insert(body.end(), bare.begin(), bare.end());
  } else {
    body.insert(body.end(), spec.runtime.begin(), spec.runtime.end());
  }

  package->imageEnd = imageEnd;
  package->payloadOffset = uint64_t{imageEnd} + kPackageHeaderBytes;
  package->runtimeOffset = package->payloadOffset + runtimeStart;
  // The whole file's length. For example, imageEnd 0x2000, an 18-byte header and a 500-byte body
  // give 8710.
  uint64_t total = package->payloadOffset + body.size();
  package->declaredSize = total;
  if (spec.fault == PackageFault::kDeclaredSizePlusOne) package->declaredSize = total + 1;
  if (spec.fault == PackageFault::kDeclaredSizeMinusOne) package->declaredSize = total - 1;

  uint8_t header[kPackageHeaderBytes];
  // The header records the payload archive's own size, not the body's size with filler and
  // runtime.
  EncodePackageHeader(spec.payload.size(), package->declaredSize, header);
  package->bytes.assign(spec.stub.begin(), spec.stub.begin() + imageEnd);
  // Keeps the 2-byte magic, the 8-byte payload size and 7 of the 8 declared-size bytes.
  // declaredSize then reports the cut file's length, and no body follows.
  if (spec.fault == PackageFault::kCutHeader) {
    package->bytes.insert(package->bytes.end(), header, header + 2 + 8 + 7);
    package->declaredSize = package->bytes.size();
    return true;
  }
  package->bytes.insert(package->bytes.end(), header, header + kPackageHeaderBytes);
  package->bytes.insert(package->bytes.end(), body.begin(), body.end());
  return true;
}
