// Tests of the package image layout: the PE image end, the package header fields, the scan.
#include "format/package_layout.h"

#include <gtest/gtest.h>

#include <string.h>

#include "archive/archive_reader.h"
#include "kv_test_paths.h"
#include "package_fixture.h"
#include "seven_zip_builder.h"
#include "test_files.h"

namespace {

// The head to parse, whether FindImageEnd succeeds, and the end expected when it does.
struct ImageEndCase {
  const char* label;
  PeHeadSpec head;
  bool ok;
  uint32_t end;
};

void PrintTo(const ImageEndCase& c, std::ostream* os) { *os << c.label; }

// This and the helpers below take the spec by value and return a changed copy, so a case can nest
// them.
PeHeadSpec Head(std::vector<PeSection> sections, uint32_t ntOffset = 0x80, size_t length = 4096) {
  PeHeadSpec spec;
  spec.sections = sections;
  spec.ntOffset = ntOffset;
  spec.length = length;
  return spec;
}

PeHeadSpec Without(PeHeadSpec spec, bool mz, bool pe) {
  spec.mz = mz;
  spec.peSignature = pe;
  return spec;
}

PeHeadSpec Declaring(PeHeadSpec spec, uint16_t count) {
  spec.declaredSections = count;
  return spec;
}

PeHeadSpec OptionalHeader(PeHeadSpec spec, uint16_t size) {
  spec.optionalHeaderSize = size;
  return spec;
}

// The largest pointer, 0x1600, with size 0x600 gives 0x1C00.
const std::vector<PeSection> kUsual = {{0x400, 0x1000}, {0x1400, 0x200}, {0x1600, 0x600}};

class FindImageEndTest : public ::testing::TestWithParam<ImageEndCase> {};

// The end is the raw pointer plus raw size of the section with the largest nonzero pointer (the
// first on ties), even when another section reaches further, as unsorted (0x400+0x9000) and
// zero_size_last_section show.
TEST_P(FindImageEndTest, TakesTheSectionWithTheLargestPointer) {
  const ImageEndCase& c = GetParam();
  std::vector<uint8_t> head = MakePeHead(c.head);
  // A sentinel that a successful call must overwrite.
  uint32_t end = 0xDEADBEEF;
  EXPECT_EQ(c.ok, FindImageEnd(head.data(), head.size(), &end));
  if (c.ok) {
    EXPECT_EQ(c.end, end);
  }
}

// The table starts 4+20+224 = 248 bytes after e_lfanew (264 with 240), so 0x80+248+3*40 is the
// shortest head holding three entries, and one byte less fails. For table_beyond_head,
// 3000+248+30*40 = 4448 reaches past the 4096-byte head. lfanew 3847 passes and 3848 fails, and
// 3847 with a 240-byte optional header fails. A size of 200 reads the table at the 224 place. A
// 0x20 head ends before e_lfanew at 0x3C.
INSTANTIATE_TEST_SUITE_P(
    Heads, FindImageEndTest,
    ::testing::Values(
        ImageEndCase{"usual", Head(kUsual), true, 0x1C00},
        ImageEndCase{"unsorted", Head({{0x1600, 0x600}, {0x400, 0x9000}, {0x1400, 0x200}}), true,
                     0x1C00},
        ImageEndCase{"equal_pointers_first_wins",
                     Head({{0x400, 0x200}, {0x800, 0x100}, {0x800, 0x900}}), true, 0x900},
        ImageEndCase{"zero_size_last_section", Head({{0x400, 0x8000}, {0x1000, 0}}), true,
                     0x1000},
        ImageEndCase{"zero_pointer_ignored", Head({{0, 0x10000}, {0x400, 0x200}}), true, 0x600},
        ImageEndCase{"no_sections", Head({}), true, 0},
        ImageEndCase{"lfanew_3847", Head({}, 3847), true, 0},
        ImageEndCase{"lfanew_3848", Head({}, 3848), false, 0},
        ImageEndCase{"lfanew_huge", Head({}, 0x80000000u), false, 0},
        ImageEndCase{"no_mz", Without(Head(kUsual), false, true), false, 0},
        ImageEndCase{"no_pe_signature", Without(Head(kUsual), true, false), false, 0},
        ImageEndCase{"short_read_table_inside", Head(kUsual, 0x80, 0x80 + 248 + 3 * 40), true,
                     0x1C00},
        ImageEndCase{"short_read_table_cut", Head(kUsual, 0x80, 0x80 + 248 + 3 * 40 - 1), false,
                     0},
        ImageEndCase{"short_read_no_table", Head({}, 0x80, 0x100), false, 0},
        ImageEndCase{"table_beyond_head", Declaring(Head(kUsual, 3000), 30), false, 0},
        // A 64-bit image: the table follows a 240-byte optional header. Read at the 32-bit
        // place, the sections would come out shifted and give another end.
        ImageEndCase{"pe32plus", OptionalHeader(Head(kUsual), 240), true, 0x1C00},
        ImageEndCase{"pe32plus_short_read_table_inside",
                     OptionalHeader(Head(kUsual, 0x80, 0x80 + 264 + 3 * 40), 240), true, 0x1C00},
        ImageEndCase{"pe32plus_short_read_table_cut",
                     OptionalHeader(Head(kUsual, 0x80, 0x80 + 264 + 3 * 40 - 1), 240), false, 0},
        ImageEndCase{"pe32plus_lfanew_3847_table_outside", OptionalHeader(Head({}, 3847), 240),
                     false, 0},
        ImageEndCase{"other_optional_size_read_as_32_bit", OptionalHeader(Head(kUsual), 200),
                     true, 0x1C00},
        ImageEndCase{"tiny_file", Head({}, 0x80, 0x20), false, 0}));

// A real linked program: its sections end where the file ends (the test programs are stripped,
// so no symbol table follows them).
TEST(FindImageEndTest, FindsTheEndOfARealProgram) {
  std::vector<uint8_t> image;
  ASSERT_TRUE(ReadWholeFile(std::wstring(kTestOutDir) + L"\\package_probe.exe", &image));
  ASSERT_GT(image.size(), kImageHeadBytes);
  uint32_t end = 0;
  ASSERT_TRUE(FindImageEnd(image.data(), kImageHeadBytes, &end));
  EXPECT_EQ(image.size(), end);
}

// A 2-byte magic, then the payload size and the declared size, each 8 bytes little-endian: 18
// bytes in all.
TEST(PackageHeaderTest, FieldsAreLittleEndianAfterTheMagic) {
  uint8_t header[kPackageHeaderBytes];
  EncodePackageHeader(0x0102030405060708ull, 0x1112131415161718ull, header);
  const uint8_t expected[kPackageHeaderBytes] = {'K',  'V',  0x08, 0x07, 0x06, 0x05,
                                                 0x04, 0x03, 0x02, 0x01, 0x18, 0x17,
                                                 0x16, 0x15, 0x14, 0x13, 0x12, 0x11};
  EXPECT_EQ(0, memcmp(expected, header, sizeof(header)));
  header[0] = 'X';  // the magic is not checked
  uint64_t payload = 0;
  uint64_t declared = 0;
  DecodePackageHeader(header, &payload, &declared);
  EXPECT_EQ(0x0102030405060708ull, payload);
  EXPECT_EQ(0x1112131415161718ull, declared);
}

std::vector<uint8_t> MakeStartHeaderForScan(bool breakCrc) {
  std::vector<uint8_t> header = BuildEmptyArchive();
  // Flips the low bit of the first stored CRC byte.
  if (breakCrc) header[8] ^= 0x01;
  return header;
}

// Reads from memory, delivering at most chunk bytes per call (as a short read would), or failing.
struct MemoryImage {
  std::vector<uint8_t> bytes;
  // Set by MemorySeek; MemoryRead copies from here and advances it.
  uint64_t at = 0;
  // Counts every call to MemoryRead, including the one that fails.
  size_t reads = 0;
  size_t failReadNumber = 0;  // 1-based read that fails; 0: none
  bool failLength = false;
  bool failSeek = false;
};

// The length is written even when the call reports failure.
int MemoryLength(void* context, uint64_t* length) {
  auto* m = static_cast<MemoryImage*>(context);
  *length = m->bytes.size();
  return m->failLength ? 1 : 0;
}

// The position moves even when the call reports failure.
int MemorySeek(void* context, uint64_t offset) {
  auto* m = static_cast<MemoryImage*>(context);
  m->at = offset;
  return m->failSeek ? 1 : 0;
}

// The count is bumped first, so the failing call copies nothing and leaves *size untouched.
// Otherwise the read is clamped to the bytes left, so a read at or past the end succeeds with 0
// bytes.
int MemoryRead(void* context, void* buffer, size_t* size) {
  auto* m = static_cast<MemoryImage*>(context);
  if (++m->reads == m->failReadNumber) return 1;
  uint64_t left = m->at < m->bytes.size() ? m->bytes.size() - m->at : 0;
  if (*size > left) *size = static_cast<size_t>(left);
  memcpy(buffer, m->bytes.data() + m->at, *size);
  m->at += *size;
  return 0;
}

struct ScanCase {
  const char* label;
  size_t junkBefore;        // bytes before the start header
  bool headerPresent;
  size_t bytesAfter;        // bytes after the start header
  bool breakCrc;
  // 1-based read that fails; 0 means none.
  size_t failReadNumber;
  bool found;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.label; }

class ScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTest, FindsTheFirstValidStartHeader) {
  const ScanCase& c = GetParam();
  PrepareArchiveReading();
  MemoryImage image;
  image.bytes.assign(100, 0x37);  // bytes before the scan start, "7"s to tempt a false match
  const uint64_t start = image.bytes.size();
  // The filler alternates two bytes, starting with 0x7A at even positions.
  for (size_t i = 0; i < c.junkBefore; ++i) image.bytes.push_back(i % 2 ? 0x37 : 0x7A);
  std::vector<uint8_t> header = MakeStartHeaderForScan(c.breakCrc);
  if (c.headerPresent) image.bytes.insert(image.bytes.end(), header.begin(), header.end());
  image.bytes.insert(image.bytes.end(), c.bytesAfter, 0x00);
  image.failReadNumber = c.failReadNumber;

  ImageReadCallbacks io = {&image, MemoryLength, MemorySeek, MemoryRead};
  // The scan starts at 100, past the prefix, so a match in the prefix would count as wrong.
  uint64_t position = start;
  uint64_t length = 0;
  EXPECT_EQ(c.found, LocateArchiveSignature(&io, &position, &length));
  // The file length is reported whether or not a header is found.
  EXPECT_EQ(image.bytes.size(), length);
  if (c.found) {
    EXPECT_EQ(start + c.junkBefore, position);
  }
}

// header_ending_at_file_end fails because at least one byte must follow the header.
// last_candidate_of_block ends one byte before the block ends. across_first_block starts 16 bytes
// before it ends. In read_error the header lies 70000 bytes in, and the second read fails first.
// bad_crc_skipped has no other header, so it is not found.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanTest,
    ::testing::Values(
        ScanCase{"right_at_start", 0, true, 1, false, 0, true},
        ScanCase{"after_junk", 1234, true, 100, false, 0, true},
        ScanCase{"bad_crc_skipped", 0, true, 100, true, 0, false},
        ScanCase{"header_ending_at_file_end", 50, true, 0, false, 0, false},
        ScanCase{"last_candidate_of_block", kSignatureScanBytes - 33, true, 1, false, 0, true},
        ScanCase{"across_first_block", kSignatureScanBytes - 16, true, 1, false, 0, true},
        ScanCase{"across_second_block", 2 * kSignatureScanBytes - 32 - 5, true, 10, false, 0,
                 true},
        ScanCase{"far_behind", 5 * kSignatureScanBytes + 3, true, 40, false, 0, true},
        ScanCase{"nothing", 70000, false, 0, false, 0, false},
        ScanCase{"read_error", 70000, true, 1, false, 2, false}));

// The image is a valid header plus one byte, which right_at_start shows is found, so only the
// failing callback can explain false.
TEST(ScanTest, LengthOrSeekFailureEndsTheScan) {
  PrepareArchiveReading();
  for (int which = 0; which < 2; ++which) {
    MemoryImage image;
    image.bytes = MakeStartHeaderForScan(false);
    image.bytes.push_back(0);
    image.failLength = which == 0;
    image.failSeek = which == 1;
    ImageReadCallbacks io = {&image, MemoryLength, MemorySeek, MemoryRead};
    uint64_t position = 0;
    uint64_t length = 0;
    EXPECT_FALSE(LocateArchiveSignature(&io, &position, &length)) << which;
  }
}

void PutLe32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The security directory, where signing tools record their certificate table, read from the
// headers of either kind; an image with fewer directories has none.
TEST(CertificateTableTest, ComesFromTheSecurityDirectory) {
  struct {
    const char* label;
    uint16_t optionalHeaderSize;
    // 92 in PE32 and 108 in PE32+, whose optional header is 16 bytes larger before the count.
    size_t countAt;      // NumberOfRvaAndSizes, from the optional header's start
    uint32_t count;
    bool ok;
    uint32_t offset, size;
  } cases[] = {
      {"pe32", 224, 92, 16, true, 0x12340, 0x5A8},
      {"pe32_plus", 240, 108, 16, true, 0x12340, 0x5A8},
      {"four_directories", 224, 92, 4, true, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> head = MakePeHead(OptionalHeader(Head(kUsual), c.optionalHeaderSize));
    // The optional header begins after the 4-byte signature and 20-byte file header at e_lfanew
    // 0x80.
    size_t optional = 0x80 + 24;
    PutLe32(head.data() + optional + c.countAt, c.count);
    // Directory entries of 8 bytes follow the count, and the security directory is index 4, so its
    // offset sits at countAt+4+32 and its size 4 bytes later. With a count of 4, that index is
    // absent, so the call succeeds with 0 and 0, although the bytes are written.
    PutLe32(head.data() + optional + c.countAt + 4 + 4 * 8, 0x12340);
    PutLe32(head.data() + optional + c.countAt + 4 + 4 * 8 + 4, 0x5A8);
    // Start at 1, so a zero result shows the call wrote them.
    uint32_t offset = 1, size = 1;
    EXPECT_EQ(c.ok, FindCertificateTable(head.data(), head.size(), &offset, &size)) << c.label;
    EXPECT_EQ(c.offset, offset) << c.label;
    EXPECT_EQ(c.size, size) << c.label;
  }
  // A head without MZ yields no directory at all.
  std::vector<uint8_t> head = MakePeHead(Without(Head(kUsual), false, true));
  uint32_t offset = 0, size = 0;
  EXPECT_FALSE(FindCertificateTable(head.data(), head.size(), &offset, &size));
}

// A signed image: the package's own bytes, then the gap and the certificate table that a signing
// tool appends, and whatever a case adds behind it.
struct SignatureCase {
  const char* label;
  uint64_t declared;                   // the package's own bytes, as its header declares them
  std::vector<uint8_t> gap;            // bytes between the declared end and the table
  std::vector<uint32_t> entryLengths;  // each entry's length; it takes the length rounded up to 8
  int32_t firstLengthDelta;            // added to the first entry's length field
  int32_t directoryOffsetDelta;        // added to the offset the security directory gives
  int32_t directorySizeDelta;          // added to its size
  size_t trailing;                     // bytes behind the table
  bool isSignature;
};

void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c.label; }

class SignatureTailTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureTailTest, AllowsExactlyACertificateTable) {
  const SignatureCase& c = GetParam();
  MemoryImage image;
  // The declared bytes are filler; MeasureSignatureTail is given only their count.
  image.bytes.assign(c.declared, 0x11);
  image.bytes.insert(image.bytes.end(), c.gap.begin(), c.gap.end());
  uint64_t tableOffset = image.bytes.size();
  for (size_t i = 0; i < c.entryLengths.size(); ++i) {
    size_t entry = image.bytes.size();
    uint32_t length = c.entryLengths[i];
    // Each entry takes its length rounded up to 8: 803 becomes 808, 1500 becomes 1504.
    image.bytes.resize(entry + (length + 7) / 8 * 8, 0x30);
    PutLe32(image.bytes.data() + entry, length + (i == 0 ? c.firstLengthDelta : 0));
    image.bytes[entry + 4] = 0x00;  // revision 2.0, type PKCS#7
    image.bytes[entry + 5] = 0x02;
    image.bytes[entry + 6] = 0x02;
    image.bytes[entry + 7] = 0x00;
  }
  // Includes the rounding, as the security directory's size does.
  uint64_t tableSize = image.bytes.size() - tableOffset;
  image.bytes.resize(image.bytes.size() + c.trailing, 0);
  ImageReadCallbacks io = {&image, MemoryLength, MemorySeek, MemoryRead};
  // When the tail is accepted, it is everything behind the declared end. For at_the_declared_end
  // that is 1504 bytes; otherwise it is 0.
  uint64_t tail = MeasureSignatureTail(&io, c.declared,
                                       static_cast<uint32_t>(tableOffset + c.directoryOffsetDelta),
                                       static_cast<uint32_t>(tableSize + c.directorySizeDelta));
  EXPECT_EQ(c.isSignature ? image.bytes.size() - c.declared : 0u, tail);
}

const std::vector<uint8_t> kNoGap;
const std::vector<uint8_t> kFiveZeros(5, 0);

// Named by label. In padded_with_zeros_to_eight, 1003+5 = 1008 is aligned; in
// padded_past_the_next_eight, 1000 is already aligned, so eight more zeros fail. In
// entry_longer_than_the_table, 1508 rounds to 1512, past the 1504-byte table. In
// entries_short_of_the_table, the first length of 792 lands the walk inside its own filler. In
// directory_pointing_elsewhere, the end is the same, but the start falls 8 bytes into the entry.
INSTANTIATE_TEST_SUITE_P(
    Tails, SignatureTailTest,
    ::testing::Values(
        SignatureCase{"at_the_declared_end", 1000, kNoGap, {1500}, 0, 0, 0, 0, true},
        SignatureCase{"padded_with_zeros_to_eight", 1003, kFiveZeros, {1500}, 0, 0, 0, 0, true},
        SignatureCase{"two_entries", 1000, kNoGap, {803, 1200}, 0, 0, 0, 0, true},
        SignatureCase{"padding_that_is_not_zero", 1003, {0, 0, 1, 0, 0}, {1500}, 0, 0, 0, 0, false},
        SignatureCase{"padded_past_the_next_eight", 1000, std::vector<uint8_t>(8, 0), {1500}, 0, 0,
                      0, 0, false},
        SignatureCase{"a_byte_behind_the_table", 1000, kNoGap, {1500}, 0, 0, 0, 1, false},
        SignatureCase{"directory_size_larger", 1000, kNoGap, {1500}, 0, 0, 8, 0, false},
        SignatureCase{"directory_size_smaller", 1000, kNoGap, {1500}, 0, 0, -8, 0, false},
        SignatureCase{"directory_pointing_elsewhere", 1000, kNoGap, {1500}, 0, 8, -8, 0, false},
        SignatureCase{"entry_longer_than_the_table", 1000, kNoGap, {1500}, 8, 0, 0, 0, false},
        SignatureCase{"entries_short_of_the_table", 1000, kNoGap, {800, 1200}, -8, 0, 0, 0, false},
        SignatureCase{"entry_shorter_than_its_header", 1000, kNoGap, {8}, -4, 0, 0, 0, false},
        SignatureCase{"no_table", 1000, kNoGap, {}, 0, 0, 0, 0, false}),
    [](const ::testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.label); });

}  // namespace
