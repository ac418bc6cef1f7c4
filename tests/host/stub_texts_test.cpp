// Tests of the stub-text rewriting: option checks, the resource formats, and whole images
// rewritten and read back, both small images made here and the Windows build's resource subject.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>

#include <string>
#include <vector>

#include "format/package_layout.h"
#include "format/byte_order.h"
#include "icon_file.h"
#include "pe_image.h"
#include "pe_manifest.h"
#include "pe_resources.h"
#include "stub_texts.h"

namespace {

// A manifest with its own description, "Old", and two assemblyIdentity elements: the package's at
// top level, and one inside dependency that edits must leave as it is.
const char kManifest[] =
    "<?xml version=\"1.0\"?>\n<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
    "manifestVersion=\"1.0\">\n  <assemblyIdentity name=\"Package.Setup\" version=\"1.0.0.0\" "
    "type=\"win32\"/>\n  <description>Old</description>\n  <dependency><dependentAssembly>"
    "<assemblyIdentity name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"/>"
    "</dependentAssembly></dependency>\n</assembly>\n";

// Converts UTF-8 to UTF-16. A failed conversion is a non-fatal test failure, and whatever out
// holds is returned.
std::u16string U(const char* utf8) {
  std::u16string out;
  EXPECT_TRUE(Utf8ToUtf16(utf8, &out));
  return out;
}

// A text node with no children or binary data. It is also used with empty text for the container
// nodes.
VersionNode TextNode(const std::u16string& key, const std::u16string& text) {
  VersionNode node;
  node.key = key;
  node.isText = true;
  node.text = text;
  return node;
}

// A version record like the stub's: fixed info, one string table, the translation.
std::vector<uint8_t> MakeVersionRecord() {
  // The root carries 52 bytes of fixed information with its first four bytes set. ReadTexts
  // accepts no other size.
  VersionNode root;
  root.key = u"VS_VERSION_INFO";
  root.binary.assign(52, 0);
  root.binary[0] = 0xBD;
  root.binary[1] = 0x04;
  root.binary[2] = 0xEF;
  root.binary[3] = 0xFE;
  // The one string table. ReadTexts reads its children as root.children[0].children[0].children.
  // It holds no ProductVersion or WebSite, so a test that finds those fields sees fields the
  // rewrite added.
  VersionNode table = TextNode(u"000004b0", u"");
  table.children = {TextNode(u"FileDescription", u"Old description"),
                    TextNode(u"FileVersion", u"1.0.0.0"),
                    TextNode(u"CompanyName", u"Old company")};
  VersionNode fileInfo = TextNode(u"StringFileInfo", u"");
  fileInfo.children.push_back(table);
  VersionNode var;
  var.key = u"Translation";
  var.binary = {0x00, 0x00, 0xB0, 0x04};
  VersionNode varInfo = TextNode(u"VarFileInfo", u"");
  varInfo.children.push_back(var);
  // StringFileInfo must stay the first child, as ReadTexts asserts, and VarFileInfo comes second.
  root.children = {fileInfo, varInfo};
  std::vector<uint8_t> data;
  std::string error;
  EXPECT_TRUE(EncodeVersionNode(root, &data, &error)) << error;
  return data;
}

// These are the resources the rewrite edits: string block 1, the MAINICON group, version record 1
// and manifest 1.
std::vector<ResourceLeaf> MakeStubLeaves() {
  std::vector<ResourceLeaf> leaves;
  // A block holds 16 entries. Entries 0, 1, 4 and 5 are filled: entry 0 holds the default title
  // and entry 5 the default label, which TitleLimitsAndDefaults expects back when nothing replaces
  // them.
  std::u16string entries[16];
  entries[0] = u"Package";
  entries[1] = u"Fatal Error";
  entries[4] = u"This program has got corrupted internal data: it will exit. Please obtain a new copy.";
  entries[5] = u"Package Setup";
  ResourceLeaf strings;
  strings.type = IdKey(kRtString);
  strings.name = IdKey(1);
  // Only the string block gets a language. ReadTexts finds it under 1033 and finds the other
  // leaves under 0xFFFF.
  strings.language = 1033;
  strings.data = EncodeStringBlock(entries);
  leaves.push_back(strings);
  ResourceLeaf icon;
  icon.type = IdKey(kRtGroupIcon);
  icon.name = NameKey(u"MAINICON");
  // The group's bytes are never parsed in the made-image tests; only the group's presence after a
  // rewrite is checked.
  icon.data = {0, 0, 1, 0, 6, 0, 9, 9, 9};
  leaves.push_back(icon);
  ResourceLeaf version;
  version.type = IdKey(kRtVersion);
  version.name = IdKey(1);
  version.data = MakeVersionRecord();
  leaves.push_back(version);
  ResourceLeaf manifest;
  manifest.type = IdKey(kRtManifest);
  manifest.name = IdKey(1);
  // sizeof counts the literal's NUL, so one byte is taken off.
  manifest.data.assign(kManifest, kManifest + sizeof kManifest - 1);
  leaves.push_back(manifest);
  return leaves;
}

// What follows the resource section in a made image.
enum class After { kNothing, kRelocations, kData };

// The section's name, RVA, unpadded bytes and characteristics. MakeImage pads raw to the file
// alignment itself.
struct MadeSection {
  const char* name;
  uint32_t rva;
  std::vector<uint8_t> raw;
  uint32_t characteristics;
};

// A 32-bit (PE32) or 64-bit (PE32+) image with .text, .rsrc and, as asked, .reloc or .data
// after the resources.
std::vector<uint8_t> MakeImage(After after, bool pe64 = false) {
  // Raw data lies at multiples of 0x200 in the file, and sections at multiples of 0x1000 in
  // memory.
  const uint32_t fileAlign = 0x200, sectionAlign = 0x1000;
  std::vector<MadeSection> sections;
  sections.push_back({".text", 0x1000, std::vector<uint8_t>(0x180, 0xC3), 0x60000020});
  std::vector<uint8_t> rsrc;
  std::string error;
  // The resources are built for RVA 0x2000, the address their section is given below.
  EXPECT_TRUE(WriteResources(MakeStubLeaves(), 0x2000, &rsrc, &error)) << error;
  // Pages are rounded up: 0x300 bytes of resources take one page and put the next section at
  // 0x3000, while 0x1001 bytes take two pages and put it at 0x4000.
  uint32_t rsrcPages = static_cast<uint32_t>((rsrc.size() + sectionAlign - 1) / sectionAlign);
  sections.push_back({".rsrc", 0x2000, rsrc, 0x40000040});
  uint32_t nextRva = 0x2000 + rsrcPages * sectionAlign;
  if (after == After::kRelocations) {
    // One 12-byte relocation block. 12 is also the size written to the relocation directory below.
    sections.push_back({".reloc", nextRva, {0x00, 0x10, 0, 0, 0x0C, 0, 0, 0, 0x10, 0x30, 0, 0}, 0x42000040});
  } else if (after == After::kData) {
    sections.push_back({".data", nextRva, std::vector<uint8_t>(0x40, 0x5A), 0xC0000040});
  }
  // 0x400 bytes of headers, also written as SizeOfHeaders, so the first section's raw data starts
  // at 0x400.
  std::vector<uint8_t> image(0x400, 0);
  image[0] = 'M';
  image[1] = 'Z';
  // e_lfanew puts the PE signature at 0x80, the file header at 0x84 and the optional header at
  // 0x98.
  WriteLe32(&image, 0x3C, 0x80);
  image[0x80] = 'P';
  image[0x81] = 'E';
  // PE32+ widens the image base and the stack and heap sizes, which moves the directories.
  const uint16_t optionalSize = pe64 ? 240 : 224;
  // The data directories start 96 bytes into a PE32 optional header and 112 bytes into a PE32+
  // one. Each entry is eight bytes: RVA, then size.
  const size_t directories = pe64 ? 112 : 96;
  WriteLe16(&image, 0x84, pe64 ? 0x8664 : 0x14C);
  // The number of sections, taken from the list as built so far.
  WriteLe16(&image, 0x86, static_cast<uint16_t>(sections.size()));
  WriteLe16(&image, 0x94, optionalSize);
  WriteLe16(&image, 0x96, pe64 ? 0x22 : 0x102);
  const size_t opt = 0x98;
  WriteLe16(&image, opt, pe64 ? 0x20B : 0x10B);
  WriteLe32(&image, opt + 16, 0x1000);
  // ImageBase lies at offset 28 in PE32, after BaseOfData. In PE32+ it lies at 24 and is eight
  // bytes wide, and only its low four bytes are written.
  WriteLe32(&image, opt + (pe64 ? 24 : 28), 0x400000);
  WriteLe32(&image, opt + 32, sectionAlign);
  WriteLe32(&image, opt + 36, fileAlign);
  WriteLe16(&image, opt + 40, 4);
  WriteLe16(&image, opt + 68, 2);
  // SizeOfHeaders.
  WriteLe32(&image, opt + 60, 0x400);
  // NumberOfRvaAndSizes sits just before the directories: all 16 entries are present.
  WriteLe32(&image, opt + directories - 4, 16);
  uint32_t initialized = 0, imageSize = 0;
  for (size_t i = 0; i < sections.size(); ++i) {
    MadeSection& s = sections[i];
    // Section headers follow the optional header, 40 bytes each.
    size_t header = opt + optionalSize + 40 * i;
    // .text's 0x180 bytes take 0x200 in the file.
    uint32_t rawSize = static_cast<uint32_t>((s.raw.size() + fileAlign - 1) / fileAlign * fileAlign);
    memcpy(image.data() + header, s.name, strlen(s.name));
    WriteLe32(&image, header + 8, static_cast<uint32_t>(s.raw.size()));
    WriteLe32(&image, header + 12, s.rva);
    WriteLe32(&image, header + 16, rawSize);
    // PointerToRawData is the file's current end. That end is always a multiple of 0x200, since
    // the headers and every padded section are.
    WriteLe32(&image, header + 20, static_cast<uint32_t>(image.size()));
    WriteLe32(&image, header + 36, s.characteristics);
    // Bit 0x40 marks initialized data. .text lacks it, so only .rsrc and the section after it
    // count toward SizeOfInitializedData.
    if (s.characteristics & 0x40) initialized += rawSize;
    // Each pass overwrites imageSize, so SizeOfImage ends as the last section's RVA plus its size
    // rounded up to 0x1000. Sections are added in rising RVA order.
    imageSize = s.rva + static_cast<uint32_t>((s.raw.size() + sectionAlign - 1) / sectionAlign * sectionAlign);
    // raw is padded only after its real size has gone into VirtualSize.
    s.raw.resize(rawSize, 0);
    image.insert(image.end(), s.raw.begin(), s.raw.end());
    if (strcmp(s.name, ".rsrc") == 0) {
      WriteLe32(&image, opt + directories + 8 * kPeDirectoryResource, s.rva);
      // The resource directory records the unpadded size.
      WriteLe32(&image, opt + directories + 8 * kPeDirectoryResource + 4, static_cast<uint32_t>(rsrc.size()));
    }
    if (strcmp(s.name, ".reloc") == 0) {
      WriteLe32(&image, opt + directories + 8 * kPeDirectoryBaseReloc, s.rva);
      WriteLe32(&image, opt + directories + 8 * kPeDirectoryBaseReloc + 4, 12);
    }
  }
  // SizeOfInitializedData and SizeOfImage can only be written once every section is known.
  WriteLe32(&image, opt + 8, initialized);
  WriteLe32(&image, opt + 56, imageSize);
  return image;
}

// The texts a rewritten image holds, read back through the same formats.
struct ReadBack {
  // Entries and fields stay empty when ReadTexts finds no such text.
  std::u16string entries[16];
  std::u16string description, company, website;
  std::string manifest;
  bool hasIcon = false;
};

// A failing ASSERT here returns from ReadTexts only. The caller goes on and compares whatever back
// holds.
void ReadTexts(const std::vector<uint8_t>& image, ReadBack* back) {
  std::vector<ResourceLeaf> leaves;
  std::string error;
  ASSERT_TRUE(ReadResources(image, &leaves, &error)) << error;
  // The string block is matched on language 1033, the one MakeStubLeaves gave it.
  ResourceLeaf* strings = FindResource(&leaves, IdKey(kRtString), IdKey(1), 1033);
  ASSERT_NE(strings, nullptr);
  ASSERT_TRUE(DecodeStringBlock(strings->data, back->entries));
  ResourceLeaf* version = FindResource(&leaves, IdKey(kRtVersion), IdKey(1), 0xFFFF);
  ASSERT_NE(version, nullptr);
  VersionNode root;
  ASSERT_TRUE(DecodeVersionNode(version->data, &root, &error)) << error;
  // The fixed information must still be 52 bytes, StringFileInfo must stay the first child, and
  // its string table must come first.
  ASSERT_EQ(root.binary.size(), 52u);
  ASSERT_FALSE(root.children.empty());
  ASSERT_EQ(root.children[0].key, u"StringFileInfo");
  ASSERT_FALSE(root.children[0].children.empty());
  for (const VersionNode& field : root.children[0].children[0].children) {
    if (field.key == u"FileDescription") back->description = field.text;
    if (field.key == u"CompanyName") back->company = field.text;
    if (field.key == u"WebSite") back->website = field.text;
  }
  ResourceLeaf* manifest = FindResource(&leaves, IdKey(kRtManifest), IdKey(1), 0xFFFF);
  ASSERT_NE(manifest, nullptr);
  back->manifest.assign(manifest->data.begin(), manifest->data.end());
  back->hasIcon = FindResource(&leaves, IdKey(kRtGroupIcon), NameKey(u"MAINICON"), 0xFFFF) != nullptr;
}

// The image end as the extractor finds it from the first 4096 bytes.
uint32_t ImageEnd(const std::vector<uint8_t>& image) {
  uint32_t end = 0;
  // FindImageEnd sees at most kImageHeadBytes, as the extractor does. Tests compare its answer
  // with the file size to show that the headers alone describe where the image ends.
  EXPECT_TRUE(FindImageEnd(image.data(), std::min(image.size(), kImageHeadBytes), &end));
  return end;
}

// Each option maps to one StubTexts field through a member pointer. A parse must clear a stale
// error, fill the field, and find the option listed in the help text.
TEST(StubTextOptions, RecognisesEveryTextOption) {
  struct Case {
    const char* name;
    std::string StubTexts::*field;
  } cases[] = {
      {"--title", &StubTexts::title},
      {"--label", &StubTexts::label},
      {"--description", &StubTexts::description},
      {"--company", &StubTexts::company},
      {"--product", &StubTexts::product},
      {"--copyright", &StubTexts::copyright},
      {"--trademarks", &StubTexts::trademarks},
      {"--web-address", &StubTexts::webAddress},
      {"--assembly-name", &StubTexts::assemblyName},
      {"--assembly-description", &StubTexts::assemblyDescription},
  };
  for (const Case& c : cases) {
    StubTexts texts;
    std::string error = "stale";
    EXPECT_TRUE(ParseStubTextOption(c.name, "Value1", &texts, &error)) << c.name;
    EXPECT_EQ(error, "") << c.name;
    EXPECT_EQ(texts.*c.field, "Value1") << c.name;
    EXPECT_NE(std::string(StubTextOptionsHelp()).find(c.name), std::string::npos) << c.name;
  }
  StubTexts texts;
  std::string error;
  // An unknown name, or a name without its dashes, returns false, unlike a known option with a bad
  // value.
  EXPECT_FALSE(ParseStubTextOption("--payload", "x", &texts, &error));
  EXPECT_FALSE(ParseStubTextOption("title", "x", &texts, &error));
}

// For a known option the call returns true even when the value is refused. The refusal shows only
// as a non-empty error naming the option. Limits are tested at their edges: a title of 65535 bytes
// is accepted and 65536 refused, a label 259 and 260, a company 1024 and 1025. Assembly names take
// letters, digits, dots, dashes and underscores with no empty part between dots, and 129
// characters are refused. The assembly description may hold XML special characters.
TEST(StubTextOptions, RefusesUnusableValues) {
  struct Case {
    const char* name;
    std::string value;
    bool accepted;
  } cases[] = {
      {"--title", std::string(65535, 'a'), true},
      {"--title", std::string(65536, 'a'), false},
      {"--title", "\xC3\x28", false},              // broken UTF-8
      {"--title", "\xED\xA0\x80", false},          // an encoded surrogate
      {"--title", "\xC0\xAF", false},              // overlong form
      {"--title", "line\nbreak", false},
      {"--label", std::string(259, 'b'), true},
      {"--label", std::string(260, 'b'), false},
      {"--company", std::string(1024, 'c'), true},
      {"--company", std::string(1025, 'c'), false},
      {"--assembly-name", "Vendor.Product-2_x", true},
      {"--assembly-name", "Vendor Product", false},
      {"--assembly-name", ".Vendor", false},
      {"--assembly-name", "Vendor..Product", false},
      {"--assembly-name", "Vendor.", false},
      {"--assembly-name", "Ven\"dor", false},
      {"--assembly-name", std::string(129, 'n'), false},
      {"--assembly-description", "Tools & <things>", true},
  };
  for (const Case& c : cases) {
    StubTexts texts;
    std::string error;
    EXPECT_TRUE(ParseStubTextOption(c.name, c.value, &texts, &error));
    // Only the first 20 bytes of a value go into the failure message, since some values are 65536
    // bytes long.
    EXPECT_EQ(error.empty(), c.accepted) << c.name << " " << c.value.substr(0, 20) << ": " << error;
    if (!c.accepted) {
      EXPECT_NE(error.find(c.name), std::string::npos) << error;
    }
  }
}

// Entry 5 holds 300 non-ASCII units and entry 15 is the last one. Unset entries must come back
// empty.
TEST(ResourceFormats, StringBlockAndVersionRecordRoundTrip) {
  std::u16string entries[16];
  entries[0] = u"Title";
  entries[5] = std::u16string(300, u'\u00e9');
  entries[15] = u"last";
  std::u16string back[16];
  ASSERT_TRUE(DecodeStringBlock(EncodeStringBlock(entries), back));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i], entries[i]) << i;
  std::vector<uint8_t> cut = EncodeStringBlock(entries);
  cut.resize(cut.size() - 1);
  // A block one byte short fails to decode.
  EXPECT_FALSE(DecodeStringBlock(cut, back));

  std::vector<uint8_t> record = MakeVersionRecord();
  // A version record is a multiple of four bytes, and its first 16-bit field is its whole length.
  EXPECT_EQ(record.size() % 4, 0u);
  EXPECT_EQ(ReadLe16(record, 0), record.size());
  VersionNode root;
  std::string error;
  ASSERT_TRUE(DecodeVersionNode(record, &root, &error)) << error;
  std::vector<uint8_t> again;
  ASSERT_TRUE(EncodeVersionNode(root, &again, &error)) << error;
  // Decoding and then encoding again gives the same bytes.
  EXPECT_EQ(again, record);
  record[0] = 0xFF;  // a length beyond the data
  EXPECT_FALSE(DecodeVersionNode(record, &root, &error));
}

// Only the top-level identity is renamed, and the description text is escaped for XML. The
// dependency's identity keeps its name, and no trace of the old description remains.
TEST(ResourceFormats, ManifestEdits) {
  std::string edited, error;
  ASSERT_TRUE(EditManifest(kManifest, "Acme.Tool", "Fish & \"Chips\"", &edited, &error)) << error;
  EXPECT_NE(edited.find("<assemblyIdentity name=\"Acme.Tool\" version=\"1.0.0.0\""), std::string::npos);
  EXPECT_NE(edited.find("<description>Fish &amp; &quot;Chips&quot;</description>"), std::string::npos);
  EXPECT_NE(edited.find("name=\"Microsoft.Windows.Common-Controls\""), std::string::npos);
  EXPECT_EQ(edited.find("Old"), std::string::npos);

  std::string noDescription = kManifest;
  noDescription.erase(noDescription.find("  <description>"), 31);
  // An empty name leaves the identity as it was. A missing description is inserted after the
  // identity and before the dependency.
  ASSERT_TRUE(EditManifest(noDescription, "", "Added", &edited, &error)) << error;
  size_t identity = edited.find("Package.Setup");
  size_t description = edited.find("<description>Added</description>");
  ASSERT_NE(description, std::string::npos);
  EXPECT_LT(identity, description);
  EXPECT_LT(description, edited.find("<dependency>"));

  std::string onlyDependency = "<assembly><dependency><assemblyIdentity name=\"X\"/></dependency></assembly>";
  // A manifest whose only assemblyIdentity sits inside a dependency is refused rather than renamed
  // there.
  EXPECT_FALSE(EditManifest(onlyDependency, "Acme", "", &edited, &error));
}

// what is the instance name, after is the section that follows the resources, expectNewSection
// tells whether grown resources move to a new last section, and pe64 picks PE32+.
struct RewriteCase {
  const char* what;
  After after;
  bool expectNewSection;
  bool pe64;
};

// Lets gtest print a parameter by its name.
void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.what; }

class StubRewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(StubRewrite, TextsReadBackAndLayoutHolds) {
  const RewriteCase& c = GetParam();
  std::vector<uint8_t> image = MakeImage(c.after, c.pe64);
  PeLayout before;
  std::string error;
  ASSERT_TRUE(ParsePeImage(image, &before, &error)) << error;
  // The last section's bytes, VirtualSize long, are saved for comparison after the rewrite. For
  // ResourcesLast that section is .rsrc, and the saved bytes go unused.
  std::vector<uint8_t> tail(image.begin() + before.sections.back().pointerToRawData,
                            image.begin() + before.sections.back().pointerToRawData +
                                before.sections.back().virtualSize);

  StubTexts texts;
  texts.title = "Acme Tools \xE2\x80\x94 Setup \xF0\x9F\x93\xA6";  // an em dash and a surrogate pair
  texts.label = "Acme";
  texts.company = "Acme \xC3\x9Cnited";
  texts.webAddress = "https://acme.example/";
  texts.assemblyName = "Acme.Tools";
  texts.description = std::string(1000, 'd');  // these three grow the section past a page
  texts.copyright = std::string(1000, 'c');
  texts.trademarks = std::string(1000, 't');
  std::vector<std::string> warnings;
  // The three 1000-byte fields make the resources outgrow the page they had.
  ASSERT_TRUE(ApplyStubTexts(&image, texts, &warnings, &error)) << error;
  EXPECT_TRUE(warnings.empty());

  ReadBack back;
  ReadTexts(image, &back);
  EXPECT_EQ(back.entries[0], U(texts.title.c_str()));
  // 21 UTF-16 units: 11 for the words before the dash, 1 for the dash, 7 for " Setup " and 2 for
  // the surrogate pair.
  EXPECT_EQ(back.entries[0].size(), 21u);
  // Entries tied to no option keep the stub's text.
  EXPECT_EQ(back.entries[1], u"Fatal Error");
  EXPECT_EQ(back.entries[4].substr(0, 12), u"This program");
  // Entry 5 takes the label.
  EXPECT_EQ(back.entries[5], u"Acme");
  EXPECT_EQ(back.company, U(texts.company.c_str()));
  EXPECT_EQ(back.description, std::u16string(1000, u'd'));
  // The stub's record has no WebSite field, so this one was added by the rewrite.
  EXPECT_EQ(back.website, u"https://acme.example/");
  EXPECT_NE(back.manifest.find("name=\"Acme.Tools\""), std::string::npos);
  // No assembly description was given, so the manifest keeps its old description while taking the
  // new name.
  EXPECT_NE(back.manifest.find("<description>Old</description>"), std::string::npos);
  EXPECT_TRUE(back.hasIcon);

  PeLayout after;
  ASSERT_TRUE(ParsePeImage(image, &after, &error)) << error;
  // DataAfter moves the resources into a new section, while the other layouts keep the section
  // count.
  EXPECT_EQ(after.sections.size(), before.sections.size() + (c.expectNewSection ? 1 : 0));
  // ImageEnd must equal the file size: the rewritten headers describe the whole file and nothing
  // lies behind it.
  EXPECT_EQ(ImageEnd(image), image.size());
  uint32_t resRva = 0, resSize = 0;
  GetDataDirectory(image, after, kPeDirectoryResource, &resRva, &resSize);
  int resIndex = FindSectionByRva(after, resRva);
  ASSERT_GE(resIndex, 0);
  // The resources stay the second section unless they moved to a new last one.
  EXPECT_EQ(resIndex, c.expectNewSection ? static_cast<int>(after.sections.size()) - 1 : 1);
  // Sections do not overlap in memory, and SizeOfImage covers the last one.
  uint32_t memoryEnd = 0;
  // This assumes sections come in rising address order. Each must be aligned and start at or after
  // the previous one's rounded end; for example, a section at 0x2000 with VirtualSize 0x1234 ends
  // at 0x4000.
  for (size_t i = 0; i < after.sections.size(); ++i) {
    const PeSection& s = after.sections[i];
    EXPECT_EQ(s.virtualAddress % after.sectionAlignment, 0u) << s.name;
    EXPECT_EQ(s.pointerToRawData % after.fileAlignment, 0u) << s.name;
    EXPECT_GE(s.virtualAddress, memoryEnd) << s.name;
    memoryEnd = s.virtualAddress + (s.virtualSize + after.sectionAlignment - 1) /
                after.sectionAlignment * after.sectionAlignment;
  }
  // SizeOfImage, at offset 56, must equal the rounded end of the last section.
  EXPECT_EQ(ReadLe32(image, after.optionalOffset + 56), memoryEnd);
  // The section after the resources kept its bytes; relocations are found at their new place.
  if (c.after != After::kNothing) {
    // With a new section the moved one is second to last; otherwise it is last.
    const PeSection& moved = c.expectNewSection ? after.sections[after.sections.size() - 2]
                                                : after.sections.back();
    EXPECT_EQ(moved.name, c.after == After::kRelocations ? ".reloc" : ".data");
    // Its bytes, VirtualSize long, must equal those saved before the rewrite.
    ASSERT_EQ(std::vector<uint8_t>(image.begin() + moved.pointerToRawData,
                                   image.begin() + moved.pointerToRawData + moved.virtualSize),
              tail);
    if (c.after == After::kData) {
      // .data keeps its address, because the resources went past it.
      EXPECT_EQ(moved.virtualAddress, before.sections.back().virtualAddress);
    }
    if (c.after == After::kRelocations) {
      // The relocations move to a higher address, and the directory follows them with its size
      // unchanged.
      uint32_t relocRva = 0, relocSize = 0;
      GetDataDirectory(image, after, kPeDirectoryBaseReloc, &relocRva, &relocSize);
      EXPECT_EQ(relocRva, moved.virtualAddress);
      EXPECT_GT(moved.virtualAddress, before.sections.back().virtualAddress);
      EXPECT_EQ(relocSize, 12u);
    }
  }
  // SizeOfInitializedData must still equal the raw sizes of the sections marked with bit 0x40.
  // This is checked only when no section was added.
  uint32_t initialized = 0;
  for (const PeSection& s : after.sections) {
    if (s.characteristics & 0x40) initialized += s.sizeOfRawData;
  }
  if (!c.expectNewSection) {
    EXPECT_EQ(ReadLe32(image, after.optionalOffset + 8), initialized);
  }
  // The checksum at offset 64 must match one computed over the rewritten image, told where that
  // field lies.
  EXPECT_EQ(ReadLe32(image, after.optionalOffset + 64),
            ComputePeChecksum(image, after.optionalOffset + 64));

  // A second rewrite of the rewritten image works the same way.
  StubTexts second;
  second.title = "Second";
  // Only the title is set, and entry 5 keeps the label from the first rewrite, so a field that is
  // not given keeps what the image holds.
  ASSERT_TRUE(ApplyStubTexts(&image, second, &warnings, &error)) << error;
  ReadTexts(image, &back);
  EXPECT_EQ(back.entries[0], u"Second");
  EXPECT_EQ(back.entries[5], u"Acme");
}

// Instance names come from RewriteCase::what, so each must be made only of letters, digits or
// underscores, as gtest requires of test names.
INSTANTIATE_TEST_SUITE_P(Layouts, StubRewrite,
                         ::testing::Values(
                             RewriteCase{"ResourcesLast", After::kNothing, false, false},
                             RewriteCase{"RelocationsAfter", After::kRelocations, false, false},
                             RewriteCase{"DataAfter", After::kData, true, false},
                             RewriteCase{"ResourcesLast64", After::kNothing, false, true},
                             RewriteCase{"RelocationsAfter64", After::kRelocations, false, true},
                             RewriteCase{"DataAfter64", After::kData, true, true}),
                         [](const ::testing::TestParamInfo<RewriteCase>& info) {
                           return std::string(info.param.what);
                         });

// Titles are set on StubTexts directly, without ParseStubTextOption, so ApplyStubTexts applies
// these limits itself. An empty title keeps the stub's default, 260 units and up succeed with one
// warning, and 65536 fails.
TEST(StubRewriteTexts, TitleLimitsAndDefaults) {
  struct Case {
    std::string title;
    bool accepted;
    bool warned;
    std::u16string expected;
  } cases[] = {
      {"", true, false, u"Package"},
      {"Plain", true, false, u"Plain"},
      {"\xC3\xA9t\xC3\xA9", true, false, u"\u00e9t\u00e9"},
      {std::string(259, 't'), true, false, std::u16string(259, u't')},
      {std::string(260, 't'), true, true, std::u16string(260, u't')},
      {std::string(65535, 't'), true, true, std::u16string(65535, u't')},
      {std::string(65536, 't'), false, false, u""},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = MakeImage(After::kRelocations);
    // Kept to show that a refused rewrite leaves the image unchanged.
    const std::vector<uint8_t> original = image;
    StubTexts texts;
    texts.title = c.title;
    std::vector<std::string> warnings;
    std::string error;
    bool ok = ApplyStubTexts(&image, texts, &warnings, &error);
    ASSERT_EQ(ok, c.accepted) << c.title.size() << ": " << error;
    EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.title.size();
    if (!ok) {
      EXPECT_EQ(image, original);
      EXPECT_NE(error.find("--title"), std::string::npos);
      continue;
    }
    ReadBack back;
    ReadTexts(image, &back);
    EXPECT_EQ(back.entries[0], c.expected);
    // The label and company, which are not given, keep the stub's texts.
    EXPECT_EQ(back.entries[5], u"Package Setup");
    EXPECT_EQ(back.company, u"Old company");
  }
}

// The versions the author ships go into the fixed information (most and least significant
// halves) and the FileVersion and ProductVersion strings; the product version follows the file
// version unless given. The package options go into string-table entry 6.
TEST(StubRewriteTexts, VersionsAndPackageOptions) {
  // Each version part is 16 bits: the most significant half is first<<16 | second and the least is
  // third<<16 | fourth, so 7.0.12.65535 gives 0x00070000 and 0x000CFFFF. With no
  // --product-version, the product halves and string copy the file version.
  struct Case {
    const char* file;
    const char* product;
    uint32_t fileMs, fileLs, productMs, productLs;
    std::u16string fileText, productText;
  } cases[] = {
      {"2.3.4.5", "", 0x00020003, 0x00040005, 0x00020003, 0x00040005, u"2.3.4.5", u"2.3.4.5"},
      {"7.0.12.65535", "7.0.0.0", 0x00070000, 0x000CFFFF, 0x00070000, 0x00000000, u"7.0.12.65535",
       u"7.0.0.0"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = MakeImage(After::kRelocations);
    StubTexts texts;
    std::string error;
    ASSERT_TRUE(ParseStubTextOption("--file-version", c.file, &texts, &error));
    ASSERT_EQ("", error);
    // An empty product string means the option is not given.
    if (*c.product != 0) {
      ASSERT_TRUE(ParseStubTextOption("--product-version", c.product, &texts, &error));
    }
    // packageOptions is set directly and must land in entry 6, while entry 5 keeps the default
    // label.
    texts.packageOptions = "unattended";
    std::vector<std::string> warnings;
    ASSERT_TRUE(ApplyStubTexts(&image, texts, &warnings, &error)) << error;
    ReadBack back;
    ReadTexts(image, &back);
    EXPECT_EQ(u"unattended", back.entries[6]);
    EXPECT_EQ(u"Package Setup", back.entries[5]);
    std::vector<ResourceLeaf> leaves;
    ASSERT_TRUE(ReadResources(image, &leaves, &error)) << error;
    VersionNode root;
    ASSERT_TRUE(DecodeVersionNode(FindResource(&leaves, IdKey(kRtVersion), IdKey(1), 0xFFFF)->data,
                                  &root, &error));
    // The version halves lie at bytes 8 to 23 of the fixed information: file most, file least,
    // product most, then product least.
    EXPECT_EQ(c.fileMs, LoadLe32(root.binary.data() + 8)) << c.file;
    EXPECT_EQ(c.fileLs, LoadLe32(root.binary.data() + 12)) << c.file;
    EXPECT_EQ(c.productMs, LoadLe32(root.binary.data() + 16)) << c.file;
    EXPECT_EQ(c.productLs, LoadLe32(root.binary.data() + 20)) << c.file;
    std::u16string fileText, productText;
    // ProductVersion is not in the stub's record, so reading it back shows the rewrite added it.
    for (const VersionNode& field : root.children[0].children[0].children) {
      if (field.key == u"FileVersion") fileText = field.text;
      if (field.key == u"ProductVersion") productText = field.text;
    }
    EXPECT_EQ(c.fileText, fileText);
    EXPECT_EQ(c.productText, productText);
  }
  // Two parts, five parts, a part above 65535, letters, an empty part and a trailing space are
  // each refused. The call still returns true and sets the error.
  for (const char* bad : {"2.1", "1.2.3.4.5", "1.2.3.65536", "a.b.c.d", "1..2.3", "1.2.3.4 "}) {
    StubTexts texts;
    std::string error;
    EXPECT_TRUE(ParseStubTextOption("--file-version", bad, &texts, &error));
    EXPECT_NE(std::string::npos, error.find("is no version")) << bad << ": " << error;
  }
}

TEST(StubRewriteTexts, RefusesBytesBehindTheImage) {
  std::vector<uint8_t> image = MakeImage(After::kRelocations);
  // Five bytes appended after the image's end.
  image.insert(image.end(), {'K', 'V', 1, 2, 3});
  const std::vector<uint8_t> original = image;
  StubTexts texts;
  texts.title = "T";
  std::vector<std::string> warnings;
  std::string error;
  EXPECT_FALSE(ApplyStubTexts(&image, texts, &warnings, &error));
  // The rewrite refuses and reports how many bytes follow the image, and it leaves the image as it
  // was.
  EXPECT_NE(error.find("5 bytes behind"), std::string::npos) << error;
  EXPECT_EQ(image, original);
}

// Each case changes one field of a valid PE32 image. For e_lfanew 3848, the 4-byte signature, the
// 20-byte file header and the 224-byte optional header end at exactly 4096, so the section table
// lies past the bytes FindImageEnd reads.
TEST(StubRewriteTexts, RefusesDamagedImages) {
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  } cases[] = {
      {"no MZ", 0, 0x5A4E},
      {"e_lfanew beyond the first 4096 bytes", 0x3C, 3848},
      {"no PE signature", 0x80, 0x454E},
      {"64-bit optional header", 0x98, 0x20B},
      {"resources outside the sections", 0x98 + 96 + 16, 0x90000},
      {"section beyond the file", 0x98 + 224 + 40 + 16, 0x100000},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = MakeImage(After::kNothing);
    // Values that fit in 16 bits are written as 16-bit fields, except at 0x3C, where e_lfanew is
    // 32 bits wide. 0x98 + 96 + 16 is the resource directory's RVA, and 0x98 + 224 + 40 + 16 is
    // the second section's raw size.
    if (c.value <= 0xFFFF && c.offset != 0x3C) {
      WriteLe16(&image, c.offset, static_cast<uint16_t>(c.value));
    } else {
      WriteLe32(&image, c.offset, c.value);
    }
    StubTexts texts;
    texts.title = "T";
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_FALSE(ApplyStubTexts(&image, texts, &warnings, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// Returns an empty vector when the file cannot be opened, which the tests report before going on.
// The file is read in 64 KiB pieces until fread returns 0.
std::vector<uint8_t> ReadWholeFile(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return bytes;
  uint8_t buffer[65536];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  fclose(f);
  return bytes;
}

// The linker puts the base relocations behind the resources. Grown by some pages, the resources
// push them back; the sections before stay byte for byte, the relocation table moves whole and
// still refers only to pages below the resources, which did not move.
class RealSubject : public ::testing::TestWithParam<const char*> {};

// The relocations' bytes and every byte before the resources are saved first, because
// ApplyStubTexts changes image in place.
TEST_P(RealSubject, RelocationsMoveBehindGrownResources) {
  std::vector<uint8_t> image = ReadWholeFile(GetParam());
  ASSERT_FALSE(image.empty()) << "missing " << GetParam() << " (built by the Windows half)";
  PeLayout before, after;
  std::string error;
  ASSERT_TRUE(ParsePeImage(image, &before, &error)) << error;
  uint32_t resRva = 0, resSize = 0, relocRva = 0, relocSize = 0;
  GetDataDirectory(image, before, kPeDirectoryResource, &resRva, &resSize);
  GetDataDirectory(image, before, kPeDirectoryBaseReloc, &relocRva, &relocSize);
  ASSERT_GT(relocRva, resRva) << "the relocations are expected behind the resources";
  size_t relocAt = 0, resAt = 0;
  ASSERT_TRUE(RvaToFileOffset(before, relocRva, relocSize, &relocAt));
  ASSERT_TRUE(RvaToFileOffset(before, resRva, resSize, &resAt));
  // relocAt is reused after the rewrite for the moved table, while the saved bytes keep the old
  // contents.
  const std::vector<uint8_t> relocations(image.begin() + relocAt, image.begin() + relocAt + relocSize);
  const std::vector<uint8_t> head(image.begin(), image.begin() + resAt);

  StubTexts texts;
  texts.description = std::string(1000, 'd');
  texts.copyright = std::string(1000, 'c');
  texts.trademarks = std::string(1000, 't');
  texts.title = "Grown";
  std::vector<std::string> warnings;
  ASSERT_TRUE(ApplyStubTexts(&image, texts, &warnings, &error)) << error;
  ASSERT_TRUE(ParsePeImage(image, &after, &error)) << error;
  // The section count stays the same: the resources grow where they are and push the relocations
  // behind them.
  ASSERT_EQ(after.sections.size(), before.sections.size());
  uint32_t newResRva = 0, newResSize = 0, newRelocRva = 0, newRelocSize = 0;
  GetDataDirectory(image, after, kPeDirectoryResource, &newResRva, &newResSize);
  GetDataDirectory(image, after, kPeDirectoryBaseReloc, &newRelocRva, &newRelocSize);
  EXPECT_EQ(newResRva, resRva);
  EXPECT_GT(newRelocRva, relocRva);
  EXPECT_EQ(newRelocSize, relocSize);
  // The moved relocations start at or past the grown resources' end.
  EXPECT_GE(newRelocRva, newResRva + newResSize);
  ASSERT_TRUE(RvaToFileOffset(after, newRelocRva, newRelocSize, &relocAt));
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + relocAt, image.begin() + relocAt + relocSize), relocations);
  // Walks the blocks by their sizes. Each block's page must lie below the resources, whose address
  // did not change, so the entries need no adjusting. The check that blockSize is at least 8 also
  // keeps a zero size from looping forever.
  for (size_t at = 0; at + 8 <= relocations.size();) {
    uint32_t page = ReadLe32(relocations, at), blockSize = ReadLe32(relocations, at + 4);
    ASSERT_GE(blockSize, 8u);
    EXPECT_LT(page, resRva);
    at += blockSize;
  }
  // Everything before the resources is unchanged except the rewritten header fields.
  for (size_t i = after.sections.front().pointerToRawData; i < resAt; ++i) {
    ASSERT_EQ(image[i], head[i]) << "byte " << i;
  }
  EXPECT_EQ(ImageEnd(image), image.size());
  // SizeOfImage must reach past the moved relocations.
  EXPECT_GE(ReadLe32(image, after.optionalOffset + 56), newRelocRva + newRelocSize);
}

// Icon files made here.
void PutLe16(std::vector<uint8_t>* out, uint16_t v) {
  // Appends a little-endian value. PutLe32Into overwrites four bytes at an offset instead.
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void PutLe32(std::vector<uint8_t>* out, uint32_t v) {
  PutLe16(out, static_cast<uint16_t>(v));
  PutLe16(out, static_cast<uint16_t>(v >> 16));
}
void PutLe32Into(std::vector<uint8_t>* bytes, size_t offset, uint32_t v) { WriteLe32(bytes, offset, v); }
void PutBe32(std::vector<uint8_t>* out, uint32_t v) {
  // Big-endian, as PNG stores its numbers.
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

// A bitmap icon image: header, colour table, pixels and mask, filled with a pattern.
std::vector<uint8_t> BitmapImage(uint32_t size, uint16_t bits) {
  std::vector<uint8_t> out;
  // A 40-byte header, then width size and height 2*size, because icon bitmaps count pixels and
  // mask together, then one plane, the bit count and six zero fields.
  PutLe32(&out, 40);
  PutLe32(&out, size);
  PutLe32(&out, 2 * size);
  PutLe16(&out, 1);
  PutLe16(&out, bits);
  for (int i = 0; i < 6; ++i) PutLe32(&out, 0);
  size_t colours = bits <= 8 ? (1u << bits) : 0;
  // A colour table for 8 bits or fewer, then pixel rows and 1-bit mask rows, each padded to 4
  // bytes. Size 16 at 8 bits gives 1024 + 256 + 64 = 1344 bytes; size 32 at 32 bits gives 0 + 4096
  // + 128 = 4224.
  size_t body = colours * 4 + (size * bits + 31) / 32 * 4 * size + (size + 31) / 32 * 4 * size;
  // The pattern depends on the bit count, so images of different depths differ and a mixed-up copy
  // shows.
  for (size_t i = 0; i < body; ++i) out.push_back(static_cast<uint8_t>(i * 7 + bits));
  return out;
}

// The start of a PNG file of the size given: signature, header chunk and an end chunk.
std::vector<uint8_t> PngImage(uint32_t width, uint32_t height) {
  // Only the signature, an IHDR chunk and IEND. The four bytes after the header data sit where its
  // CRC goes, and a file built from these still reads in three_images.
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutBe32(&out, 13);
  out.insert(out.end(), {'I', 'H', 'D', 'R'});
  PutBe32(&out, width);
  PutBe32(&out, height);
  out.insert(out.end(), {8, 6, 0, 0, 0, 1, 2, 3, 4});
  PutBe32(&out, 0);
  out.insert(out.end(), {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
  return out;
}

// One image of an icon file: its listed size and bit count, and its bytes.
struct IconPart {
  uint32_t size;  // as the directory lists it
  uint16_t bits;
  std::vector<uint8_t> data;
};

// An icon file is a six-byte header (reserved 0, type 1, count), then a 16-byte directory entry
// per image, then the images in order. With three images the first starts at 6 + 48 = 54.
std::vector<uint8_t> IconFileOf(const std::vector<IconPart>& parts) {
  std::vector<uint8_t> out;
  PutLe16(&out, 0);
  PutLe16(&out, 1);
  PutLe16(&out, static_cast<uint16_t>(parts.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * parts.size());
  for (const IconPart& part : parts) {
    // Width and height both come from the listed size, cut to one byte.
    out.push_back(static_cast<uint8_t>(part.size));
    out.push_back(static_cast<uint8_t>(part.size));
    out.push_back(0);
    out.push_back(0);
    PutLe16(&out, 1);
    PutLe16(&out, part.bits);
    PutLe32(&out, static_cast<uint32_t>(part.data.size()));
    PutLe32(&out, offset);
    offset += static_cast<uint32_t>(part.data.size());
  }
  for (const IconPart& part : parts) out.insert(out.end(), part.data.begin(), part.data.end());
  return out;
}

// Three images of the kinds an author's icon has: a large PNG and two bitmaps.
std::vector<IconPart> ThreeImages() {
  // The PNG is listed with size 0, which an icon directory uses for 256.
  return {{0, 32, PngImage(256, 256)}, {32, 32, BitmapImage(32, 32)}, {16, 8, BitmapImage(16, 8)}};
}

struct IconCase {
  const char* name;
  std::vector<uint8_t> file;
  const char* error;  // nullptr: read as the three images
};

void PrintTo(const IconCase& c, std::ostream* os) { *os << c.name; }

// Each bad file differs from a well-formed one in a single way.
std::vector<IconCase> IconCases() {
  std::vector<uint8_t> three = IconFileOf(ThreeImages());
  // Ten bytes short, so the last image runs past the end.
  std::vector<uint8_t> cut(three.begin(), three.end() - 10);
  std::vector<uint8_t> none = {0, 0, 1, 0, 0, 0};
  // Seventeen copies, one over the limit of 16.
  std::vector<IconPart> many(17, {16, 32, BitmapImage(16, 32)});
  std::vector<IconPart> wrongPng = {{48, 32, PngImage(64, 64)}};
  std::vector<IconPart> wrongBitmap = {{48, 32, BitmapImage(32, 32)}};
  std::vector<uint8_t> shortBitmap = IconFileOf({{32, 32, BitmapImage(32, 32)}});
  // The directory and the data say 100 bytes less than the pixels need.
  PutLe32Into(&shortBitmap, 14, ReadLe32(shortBitmap, 14) - 100);
  // The file is cut to match, so offsets and sizes stay inside it while the pixels fall short.
  shortBitmap.resize(shortBitmap.size() - 100);
  std::vector<uint8_t> overlapping = IconFileOf({{16, 32, BitmapImage(16, 32)}, {16, 32, BitmapImage(16, 32)}});
  // The second entry's offset (byte 6 + 16 + 12) is set to the first's (6 + 12), so both images
  // claim the same bytes.
  PutLe32Into(&overlapping, 6 + 16 + 12, ReadLe32(overlapping, 6 + 12));
  return {
      {"three_images", three, nullptr},
      {"png_file", PngImage(32, 32), "not a Windows icon file"},
      {"empty_file", {}, "not a Windows icon file"},
      {"cut_short", cut, "do not lie inside the file"},
      {"no_images", none, "1 to 16 images"},
      {"seventeen_images", IconFileOf(many), "1 to 16 images"},
      {"png_of_another_size", IconFileOf(wrongPng), "PNG image of 64x64 listed as 48x48"},
      {"bitmap_of_another_size", IconFileOf(wrongBitmap), "bitmap of 32x32 listed as 48x48"},
      {"bitmap_short_of_its_pixels", shortBitmap, "where its size needs"},
      {"overlapping_images", overlapping, "overlap"},
  };
}

class IconFileTest : public ::testing::TestWithParam<IconCase> {};

TEST_P(IconFileTest, ReadsOrRefuses) {
  const IconCase& c = GetParam();
  std::vector<IconImage> images;
  std::string error;
  bool read = ParseIconFile(c.file, &images, &error);
  if (c.error != nullptr) {
    EXPECT_FALSE(read);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    return;
  }
  // On success, each image's bytes, width byte and bit count must match ThreeImages in order, with
  // the PNG's width reading as 0.
  ASSERT_TRUE(read) << error;
  std::vector<IconPart> parts = ThreeImages();
  ASSERT_EQ(images.size(), parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(images[i].data, parts[i].data) << i;
    EXPECT_EQ(images[i].width, static_cast<uint8_t>(parts[i].size)) << i;
    EXPECT_EQ(images[i].bitCount, parts[i].bits) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, IconFileTest, ::testing::ValuesIn(IconCases()),
                         [](const ::testing::TestParamInfo<IconCase>& info) {
                           return std::string(info.param.name);
                         });

// The author's icon replaces the icon group MAINICON and its six images: the group lists the three
// new images, each read back byte for byte under the id it names, and no other icon image is left.
TEST_P(RealSubject, AnIconFileReplacesTheMainIcon) {
  // A group icon entry is 14 bytes: the file's 16-byte entry with its offset replaced by a
  // two-byte id at offset 12. The count sits at offset 4.
  std::vector<uint8_t> image = ReadWholeFile(GetParam());
  ASSERT_FALSE(image.empty()) << "missing " << GetParam() << " (built by the Windows half)";
  StubTexts texts;
  std::string error;
  ASSERT_TRUE(ParseIconFile(IconFileOf(ThreeImages()), &texts.icon, &error)) << error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(ApplyStubTexts(&image, texts, &warnings, &error)) << error;
  std::vector<ResourceLeaf> leaves;
  ASSERT_TRUE(ReadResources(image, &leaves, &error)) << error;
  ResourceLeaf* group = FindResource(&leaves, IdKey(kRtGroupIcon), NameKey(u"MAINICON"), 0xFFFF);
  ASSERT_NE(group, nullptr);
  std::vector<IconPart> parts = ThreeImages();
  // 6 + 14 * 3 = 48 bytes.
  ASSERT_EQ(group->data.size(), 6 + 14 * parts.size());
  EXPECT_EQ(ReadLe16(group->data, 4), parts.size());
  size_t icons = 0;
  // Counts every leaf whose numeric type is the icon image type, so any image left over from the
  // stub's group would raise the count above three.
  for (const ResourceLeaf& leaf : leaves) icons += !leaf.type.isName && leaf.type.id == kRtIcon;
  EXPECT_EQ(icons, parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    size_t entry = 6 + 14 * i;
    EXPECT_EQ(group->data[entry], static_cast<uint8_t>(parts[i].size));
    EXPECT_EQ(ReadLe16(group->data, entry + 6), parts[i].bits);
    EXPECT_EQ(ReadLe32(group->data, entry + 8), parts[i].data.size());
    // Each image is looked up under the id its entry gives, in the group's language.
    ResourceLeaf* icon = FindResource(&leaves, IdKey(kRtIcon), IdKey(ReadLe16(group->data, entry + 12)),
                                      group->language);
    ASSERT_NE(icon, nullptr) << i;
    EXPECT_EQ(icon->data, parts[i].data) << i;
  }
  EXPECT_EQ(ImageEnd(image), image.size());
}

// The same program linked by both Windows builds: PE32 and PE32+.
INSTANTIATE_TEST_SUITE_P(Architectures, RealSubject,
                         ::testing::Values(KV_RESOURCE_SUBJECT, KV_RESOURCE_SUBJECT_X64),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Index 0 is the PE32 build and index 1 the PE32+ build.
                           return std::string(info.index == 0 ? "x86" : "x64");
                         });

}  // namespace
