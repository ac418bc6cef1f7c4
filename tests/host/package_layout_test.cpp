// The package layout reader over images made in memory: a small PE image, the package header
// behind it and a signing tool's certificate table, read the way the extractor and kvpack read
// them; and the 7z start header the layout's scan looks for.
#include "format/package_layout.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "format/byte_order.h"
#include "format/seven_zip_format.h"

namespace {

constexpr uint32_t kNtOffset = 0x80;
constexpr uint32_t kSectionPointer = 0x200;
constexpr uint32_t kSectionSize = 0x200;
constexpr uint32_t kImageEnd = kSectionPointer + kSectionSize;

// A PE32 image of one section that ends at kImageEnd; with directories, the security directory
// (4) points at tableOffset with tableSize.
std::vector<uint8_t> MakeProgram(uint32_t tableOffset = 0, uint32_t tableSize = 0) {
  std::vector<uint8_t> image(kImageEnd, 0);
  image[0] = 'M';
  image[1] = 'Z';
  StoreLe32(&image[0x3C], kNtOffset);
  memcpy(&image[kNtOffset], "PE\0\0", 4);
  uint8_t* file = &image[kNtOffset + 4];
  StoreLe16(file, kPeMachineX86);
  StoreLe16(file + 2, 1);     // sections
  StoreLe16(file + 16, 224);  // a PE32 optional header
  uint8_t* optional = &image[kNtOffset + 24];
  StoreLe32(optional + 92, 16);  // data directories
  StoreLe32(optional + 96 + 8 * kPeDirectorySecurity, tableOffset);
  StoreLe32(optional + 96 + 8 * kPeDirectorySecurity + 4, tableSize);
  uint8_t* section = optional + 224;
  StoreLe32(section + 16, kSectionSize);
  StoreLe32(section + 20, kSectionPointer);
  return image;
}

// Appends a package header and payloadSize bytes of payload; the declared size is the file's.
void AppendPackage(std::vector<uint8_t>* image, uint64_t payloadSize) {
  uint8_t header[kPackageHeaderBytes];
  uint64_t declared = image->size() + kPackageHeaderBytes + payloadSize;
  EncodePackageHeader(payloadSize, declared, header);
  image->insert(image->end(), header, header + sizeof header);
  image->resize(declared, 0x5A);
}

struct MemoryFile {
  const std::vector<uint8_t>* bytes;
  uint64_t position;
  bool failLength;
};

int Length(void* context, uint64_t* length) {
  MemoryFile* f = static_cast<MemoryFile*>(context);
  if (f->failLength) return 1;
  *length = f->bytes->size();
  return 0;
}

int Seek(void* context, uint64_t offset) {
  static_cast<MemoryFile*>(context)->position = offset;
  return 0;
}

int Read(void* context, void* buffer, size_t* size) {
  MemoryFile* f = static_cast<MemoryFile*>(context);
  uint64_t left = f->position < f->bytes->size() ? f->bytes->size() - f->position : 0;
  if (*size > left) *size = static_cast<size_t>(left);
  if (*size != 0) memcpy(buffer, f->bytes->data() + f->position, *size);
  f->position += *size;
  return 0;
}

int ReadLayout(const std::vector<uint8_t>& bytes, ImageLayout* layout, bool failLength = false) {
  MemoryFile file = {&bytes, 0, failLength};
  ImageReadCallbacks io = {&file, Length, Seek, Read};
  return ReadImageLayout(&io, layout);
}

TEST(ImageLayoutTest, ReadsTheHeaderBehindTheProgram) {
  std::vector<uint8_t> image = MakeProgram();
  AppendPackage(&image, 1000);
  ImageLayout layout;
  ASSERT_EQ(ReadLayout(image, &layout), kLayoutOk);
  EXPECT_EQ(layout.imageEnd, kImageEnd);
  EXPECT_EQ(layout.machine, kPeMachineX86);
  EXPECT_TRUE(layout.hasMagic);
  EXPECT_EQ(layout.payloadSize, 1000u);
  EXPECT_EQ(layout.declaredSize, image.size());
  EXPECT_EQ(layout.fileSize, image.size());
  EXPECT_EQ(layout.signatureTail, 0u);
  EXPECT_EQ(PackagePayloadOffset(layout.imageEnd), kImageEnd + kPackageHeaderBytes);
}

TEST(ImageLayoutTest, TakesAnyMagicAndLeavesItToTheCaller) {
  std::vector<uint8_t> image = MakeProgram();
  AppendPackage(&image, 40);
  image[kImageEnd] = 'X';
  ImageLayout layout;
  ASSERT_EQ(ReadLayout(image, &layout), kLayoutOk);
  EXPECT_FALSE(layout.hasMagic);
  EXPECT_EQ(layout.payloadSize, 40u);
}

TEST(ImageLayoutTest, RefusesWhatIsNoPackage) {
  struct Case {
    const char* name;
    size_t keep;       // bytes of a whole package image kept
    size_t damageAt;   // a byte set to 0 there, or SIZE_MAX
    int expected;
  };
  const Case cases[] = {
      {"empty file", 0, SIZE_MAX, kLayoutNoProgram},
      {"no MZ", SIZE_MAX, 0, kLayoutNoProgram},
      {"no PE signature", SIZE_MAX, kNtOffset, kLayoutNoProgram},
      {"head only", 0x100, SIZE_MAX, kLayoutNoProgram},
      {"ends at the image end", kImageEnd, SIZE_MAX, kLayoutNoHeader},
      {"header cut short", kImageEnd + kPackageHeaderBytes - 1, SIZE_MAX, kLayoutNoHeader},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = MakeProgram();
    AppendPackage(&image, 64);
    if (c.keep != SIZE_MAX) image.resize(c.keep);
    if (c.damageAt != SIZE_MAX) image[c.damageAt] = 0;
    ImageLayout layout;
    EXPECT_EQ(ReadLayout(image, &layout), c.expected) << c.name;
  }
  std::vector<uint8_t> image = MakeProgram();
  AppendPackage(&image, 64);
  ImageLayout layout;
  EXPECT_EQ(ReadLayout(image, &layout, true), kLayoutReadFailed);
}

TEST(ImageLayoutTest, MeasuresACertificateTableBehindTheDeclaredEnd) {
  // The declared end is padded to a multiple of 8, then one certificate entry of 20 bytes
  // (padded to 24) ends the file.
  std::vector<uint8_t> image = MakeProgram();
  AppendPackage(&image, 37);
  uint64_t declared = image.size();
  uint32_t table = static_cast<uint32_t>((declared + 7) / 8 * 8);
  std::vector<uint8_t> signedImage = MakeProgram(table, 24);
  AppendPackage(&signedImage, 37);
  signedImage.resize(table, 0);
  uint8_t entry[24] = {};
  StoreLe32(entry, 20);
  signedImage.insert(signedImage.end(), entry, entry + sizeof entry);
  ImageLayout layout;
  ASSERT_EQ(ReadLayout(signedImage, &layout), kLayoutOk);
  EXPECT_EQ(layout.declaredSize, declared);
  EXPECT_EQ(layout.certificateTableSize, 24u);
  EXPECT_EQ(layout.signatureTail, signedImage.size() - declared);

  // A table that does not cover the rest of the file is no signature.
  signedImage.push_back(0);
  ASSERT_EQ(ReadLayout(signedImage, &layout), kLayoutOk);
  EXPECT_EQ(layout.signatureTail, 0u);
}

TEST(SevenZipStartHeaderTest, SealedHeadersReadBackAndDamageIsSeen) {
  PrepareSevenZipCrc();
  uint8_t header[kSevenZipStartHeaderBytes] = {};
  WriteSevenZipSignature(header);
  SealSevenZipStartHeader(header, {0x1234, 0x56, 0x789ABCDE});
  SevenZipNextHeader next = {};
  ASSERT_TRUE(ReadSevenZipStartHeader(header, &next));
  EXPECT_EQ(next.offset, 0x1234u);
  EXPECT_EQ(next.size, 0x56u);
  EXPECT_EQ(next.crc, 0x789ABCDEu);
  EXPECT_EQ(header[6], 0);  // format version 0.4
  EXPECT_EQ(header[7], 4);
  for (size_t at : {size_t{0}, size_t{5}, size_t{12}, size_t{31}}) {
    uint8_t damaged[kSevenZipStartHeaderBytes];
    memcpy(damaged, header, sizeof damaged);
    damaged[at] ^= 0x01;
    EXPECT_FALSE(IsSevenZipStartHeader(damaged)) << "byte " << at;
  }
}

}  // namespace
