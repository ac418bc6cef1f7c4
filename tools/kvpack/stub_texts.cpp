// kvpack's rewriting of the stub's resources with a package's own texts.
#include "stub_texts.h"

#include <stddef.h>

#include <algorithm>

#include "format/byte_order.h"
#include "format/resource_ids.h"
#include "pe_image.h"
#include "pe_manifest.h"
#include "pe_resources.h"

namespace {

constexpr uint16_t kStringLanguage = IDS_LANGUAGE;
constexpr uint16_t kTitleEntry = IDS_PACKAGE_TITLE;
constexpr uint16_t kLabelEntry = IDS_WIZARD_LABEL;
constexpr uint16_t kOptionsEntry = IDS_PACKAGE_OPTIONS;
// A title is checked against the full 65535-unit entry, not against kTitleKeptUnits.
// ApplyStubTexts only warns when a title is longer than what the extractor keeps.
constexpr size_t kStringEntryLimit = 65535;   // units a string-table entry can hold
constexpr size_t kTitleKeptUnits = 259;       // the extractor loads the title into 260 units
constexpr size_t kLabelLimit = 259;
constexpr size_t kVersionTextLimit = 1024;
constexpr size_t kDescriptionLimit = 1024;
constexpr const char16_t* kStringTableKey = u"000004b0";

// The kind chooses the limit that CheckText applies. It also decides where ConvertTexts puts the
// text and where ReadStubTexts looks for it on the way back.
enum class TextKind { kTitle, kLabel, kVersion, kVersionNumber, kAssemblyName, kDescription };

// Each row ties a command-line option to the StubTexts member that holds its text, through a
// pointer to member. Parsing, checking, converting, help and reading back all loop over kOptions
// instead of naming the members.
struct TextOption {
  const char* name;
  std::string StubTexts::*field;
  TextKind kind;
  const char16_t* versionKey;  // the version record field, or nullptr
  const char* help;
};

// Rows appear in the help and in ReadStubTexts' settings in this order. Rows of kind kVersion and
// kVersionNumber need a versionKey, because ConvertTexts uses it as the version record field's
// key.
const TextOption kOptions[] = {
    {"--title", &StubTexts::title, TextKind::kTitle, nullptr,
     "package title (message captions, APPTITLE)"},
    {"--label", &StubTexts::label, TextKind::kLabel, nullptr,
     "wizard label at the bottom left of the pages"},
    {"--description", &StubTexts::description, TextKind::kVersion, u"FileDescription",
     "version record FileDescription"},
    {"--company", &StubTexts::company, TextKind::kVersion, u"CompanyName",
     "version record CompanyName"},
    {"--product", &StubTexts::product, TextKind::kVersion, u"ProductName",
     "version record ProductName"},
    {"--copyright", &StubTexts::copyright, TextKind::kVersion, u"LegalCopyright",
     "version record LegalCopyright"},
    {"--trademarks", &StubTexts::trademarks, TextKind::kVersion, u"LegalTrademarks",
     "version record LegalTrademarks"},
    {"--web-address", &StubTexts::webAddress, TextKind::kVersion, u"WebSite",
     "version record WebSite"},
    {"--file-version", &StubTexts::fileVersion, TextKind::kVersionNumber, u"FileVersion",
     "the version shipped, A.B.C.D (default 1.0.0.0)"},
    {"--product-version", &StubTexts::productVersion, TextKind::kVersionNumber, u"ProductVersion",
     "the product's version, A.B.C.D (default: the file version)"},
    {"--assembly-name", &StubTexts::assemblyName, TextKind::kAssemblyName, nullptr,
     "manifest assembly identity name"},
    {"--assembly-description", &StubTexts::assemblyDescription, TextKind::kDescription, nullptr,
     "manifest description"},
};

// Reads "A.B.C.D", four decimal numbers of 0 to 65535, into parts.
bool ParseVersionNumber(const std::string& text, uint16_t parts[4]) {
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && (at >= text.size() || text[at++] != '.')) return false;
    size_t digits = 0;
    uint32_t value = 0;
    // Reading stops after six digits, so value stays below 1000000 and cannot overflow before the
    // range check. In "1234567.0.0.0" the seventh digit is then taken where a dot is expected, and
    // the parse fails.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6) {
      value = value * 10 + static_cast<uint32_t>(text[at++] - '0');
      ++digits;
    }
    if (digits == 0 || value > 0xFFFF) return false;
    parts[i] = static_cast<uint16_t>(value);
  }
  return at == text.size();
}

// Checks one text against the limits of where it goes; *units gets its UTF-16 form.
bool CheckText(const TextOption& option, const std::string& value, std::u16string* units,
               std::string* error) {
  // The UTF-8 conversion and the control-character test run for every kind, so a version number or
  // an assembly name must pass them too.
  if (!Utf8ToUtf16(value, units)) {
    *error = std::string(option.name) + ": the text is not valid UTF-8";
    return false;
  }
  for (char16_t c : *units) {
    // This refuses C0 controls and DEL, which include tab and line breaks. It runs on UTF-16
    // units, so characters above 0x7F pass.
    if (c < 0x20 || c == 0x7F) {
      *error = std::string(option.name) + ": the text holds a control character";
      return false;
    }
  }
  size_t limit = 0;
  switch (option.kind) {
    case TextKind::kTitle: limit = kStringEntryLimit; break;
    case TextKind::kLabel: limit = kLabelLimit; break;
    case TextKind::kVersion: limit = kVersionTextLimit; break;
    case TextKind::kDescription: limit = kDescriptionLimit; break;
    // An empty version passes. Otherwise the UTF-8 value, not units, is parsed. The early return
    // skips the length check below.
    case TextKind::kVersionNumber: {
      uint16_t parts[4];
      if (!value.empty() && !ParseVersionNumber(value, parts)) {
        *error = std::string(option.name) + ": \"" + value +
                 "\" is no version: give four numbers of 0 to 65535 with dots between (2.1.0.7)";
        return false;
      }
      return true;
    }
    case TextKind::kAssemblyName:
      // IsValidAssemblyName writes its own reason into *error, and the option name is put in front
      // of it.
      if (!value.empty() && !IsValidAssemblyName(value, error)) {
        *error = std::string(option.name) + ": " + *error;
        return false;
      }
      return true;
  }
  // The limit counts UTF-16 units, so a character outside the Basic Multilingual Plane counts
  // twice. For example, 130 such characters in a label make 260 units, one more than kLabelLimit.
  if (units->size() > limit) {
    *error = std::string(option.name) + ": the text has " + std::to_string(units->size()) +
             " UTF-16 units, more than the " + std::to_string(limit) + " it may have";
    return false;
  }
  return true;
}

// The string-table entries the texts set, in UTF-16; an empty one keeps the stub's own.
struct StringEntries {
  std::u16string title, label, options;
};

// The version record's texts to set: the field's key and its text.
using VersionFields = std::vector<std::pair<const char16_t*, std::u16string>>;

// Checks every text against the limits of where it goes and gives the ones set in UTF-16: the
// string-table entries in *strings, the version record's fields in *versionFields.
bool ConvertTexts(const StubTexts& texts, StringEntries* strings, VersionFields* versionFields,
                  std::string* error) {
  for (const TextOption& option : kOptions) {
    const std::string& value = texts.*option.field;
    std::u16string units;
    if (!CheckText(option, value, &units, error)) return false;
    // Empty texts still pass CheckText but set nothing, so the stub keeps its own entry or field.
    if (value.empty()) continue;
    if (option.kind == TextKind::kTitle) strings->title = units;
    if (option.kind == TextKind::kLabel) strings->label = units;
    // A version number is stored as a text field here and again, in binary, by SetFixedVersions.
    if (option.kind == TextKind::kVersion || option.kind == TextKind::kVersionNumber) {
      versionFields->push_back({option.versionKey, units});
    }
  }
  // The package options are not a row of kOptions. They only get the UTF-8 conversion, with no
  // control-character or length check.
  if (!Utf8ToUtf16(texts.packageOptions, &strings->options)) {
    *error = "the package options are not valid UTF-8";
    return false;
  }
  return true;
}

// Reads the stub's headers into *layout and refuses a stub with bytes behind its last section
// (package data, a symbol table), which would not survive the rewrite.
bool CheckBareStub(const std::vector<uint8_t>& stub, PeLayout* layout, std::string* error) {
  if (!ParsePeImage(stub, layout, error)) return false;
  // The image ends where the extractor takes it to end.
  PeHeaders headers;
  uint32_t imageEnd = 0;
  if (!ReadPeHeaders(stub.data(), stub.size(), &headers) ||
      !FindPeImageEnd(stub.data(), stub.size(), headers, &imageEnd)) {
    *error = "the stub's section table cannot be read";
    return false;
  }
  // A stub that ends exactly at imageEnd is accepted. Any byte beyond it is refused.
  if (stub.size() > imageEnd) {
    *error = "the stub has " + std::to_string(stub.size() - imageEnd) +
             " bytes behind its last section (package data or symbols); use a bare, stripped stub";
    return false;
  }
  return true;
}

// Sets the title, the wizard label and the package options in the stub's string table.
bool SetStringEntries(std::vector<ResourceLeaf>* leaves, const StringEntries& strings,
                      std::string* error) {
  // When no entry is to be set, the string table is neither required nor rewritten.
  if (strings.title.empty() && strings.label.empty() && strings.options.empty()) return true;
  ResourceLeaf* block = FindResource(leaves, IdKey(kRtString), IdKey(IDS_BLOCK_ID), kStringLanguage);
  // The block is decoded into its sixteen entries and encoded whole again, so entries left
  // untouched keep the stub's texts.
  std::u16string entries[16];
  if (block == nullptr || !DecodeStringBlock(block->data, entries)) {
    *error = "the stub has no readable string table";
    return false;
  }
  if (!strings.title.empty()) entries[kTitleEntry] = strings.title;
  if (!strings.label.empty()) entries[kLabelEntry] = strings.label;
  if (!strings.options.empty()) entries[kOptionsEntry] = strings.options;
  block->data = EncodeStringBlock(entries);
  return true;
}

// This returns the first child with exactly this key. The pointer points into node->children and
// stays valid only until that vector grows.
VersionNode* FindChild(VersionNode* node, const std::u16string& key) {
  for (VersionNode& child : node->children) {
    if (child.key == key) return &child;
  }
  return nullptr;
}

bool SetVersionTexts(std::vector<ResourceLeaf>* leaves, const VersionFields& fields,
                     std::string* error) {
  if (fields.empty()) return true;
  ResourceLeaf* leaf = FindResource(leaves, IdKey(kRtVersion), IdKey(IDR_VERSION), 0xFFFF);
  if (leaf == nullptr) {
    *error = "the stub has no version record";
    return false;
  }
  VersionNode root;
  if (!DecodeVersionNode(leaf->data, &root, error)) return false;
  VersionNode* fileInfo = FindChild(&root, u"StringFileInfo");
  VersionNode* table = fileInfo == nullptr ? nullptr : FindChild(fileInfo, kStringTableKey);
  if (table == nullptr) {
    *error = "the stub's version record has no language-neutral Unicode string table";
    return false;
  }
  for (const auto& field : fields) {
    VersionNode* node = FindChild(table, field.first);
    // A field that the stub's table lacks is added at the end of the table as a text node. node is
    // used at once after push_back, before anything else can grow children.
    if (node == nullptr) {
      VersionNode added;
      added.key = field.first;
      added.isText = true;
      table->children.push_back(added);
      node = &table->children.back();
    }
    // An existing field is made a text field even if the stub stored it otherwise.
    node->isText = true;
    node->text = field.second;
  }
  // The whole record is encoded again, so the leaf's size may change. SetFixedVersions later
  // decodes this new data.
  return EncodeVersionNode(root, &leaf->data, error);
}

// The fixed file information's versions (the root's value, VS_FIXEDFILEINFO): the file version
// at bytes 8 to 15, the product version at 16 to 23, each as its most and least significant
// 32-bit halves.
bool SetFixedVersions(std::vector<ResourceLeaf>* leaves, const std::string& fileVersion,
                      const std::string& productVersion, std::string* error) {
  // This is reached with both versions empty only when no file version was given, since
  // ApplyStubTexts copies the file version into an empty product version.
  if (fileVersion.empty() && productVersion.empty()) return true;
  ResourceLeaf* leaf = FindResource(leaves, IdKey(kRtVersion), IdKey(IDR_VERSION), 0xFFFF);
  if (leaf == nullptr) {
    *error = "the stub has no version record";
    return false;
  }
  VersionNode root;
  if (!DecodeVersionNode(leaf->data, &root, error)) return false;
  // The fixed part needs 52 bytes and the signature in its first four bytes. The stores below
  // write at offsets up to 23.
  if (root.binary.size() < 52 || LoadLe32(root.binary.data()) != 0xFEEF04BD) {
    *error = "the stub's version record has no fixed file information";
    return false;
  }
  const std::pair<const std::string*, size_t> versions[] = {{&fileVersion, 8},
                                                            {&productVersion, 16}};
  for (const auto& version : versions) {
    uint16_t parts[4];
    // An empty version is skipped, and so is an unparsable one. Through ApplyStubTexts, CheckText
    // has already refused unparsable ones.
    if (version.first->empty() || !ParseVersionNumber(*version.first, parts)) continue;
    StoreLe32(root.binary.data() + version.second, (uint32_t{parts[0]} << 16) | parts[1]);
    StoreLe32(root.binary.data() + version.second + 4, (uint32_t{parts[2]} << 16) | parts[3]);
  }
  return EncodeVersionNode(root, &leaf->data, error);
}

bool SetManifestTexts(std::vector<ResourceLeaf>* leaves, const StubTexts& texts,
                      std::string* error) {
  // When both texts are empty, the stub needs no manifest and nothing is changed.
  if (texts.assemblyName.empty() && texts.assemblyDescription.empty()) return true;
  ResourceLeaf* leaf = FindResource(leaves, IdKey(kRtManifest), IdKey(IDR_MANIFEST), 0xFFFF);
  if (leaf == nullptr) {
    *error = "the stub has no manifest";
    return false;
  }
  std::string manifest(leaf->data.begin(), leaf->data.end());
  std::string edited;
  if (!EditManifest(manifest, texts.assemblyName, texts.assemblyDescription, &edited, error)) {
    return false;
  }
  // The edited manifest replaces the leaf's bytes whole.
  leaf->data.assign(edited.begin(), edited.end());
  return true;
}

// Lays the edited resources out for the address the stub gives them and puts them into the stub.
bool PutResources(std::vector<uint8_t>* stub, const PeLayout& layout,
                  const std::vector<ResourceLeaf>& leaves, std::string* error) {
  uint32_t rva = 0;
  // The RVA is planned before the section is laid out, because WriteResources builds the section
  // for that address.
  if (!PlanResourceRva(*stub, layout, &rva, error)) return false;
  std::vector<uint8_t> section;
  if (!WriteResources(leaves, rva, &section, error)) return false;
  return ReplaceResourceSection(stub, section, rva, error);
}

}  // namespace

// This returns true for any recognised name, even when the value is refused. The caller tells the
// two cases apart by a non-empty *error, which is why error is cleared first.
bool ParseStubTextOption(const std::string& name, const std::string& value, StubTexts* texts,
                         std::string* error) {
  for (const TextOption& option : kOptions) {
    if (name != option.name) continue;
    std::u16string units;
    error->clear();
    if (!CheckText(option, value, &units, error)) return true;
    // The UTF-8 text is stored only once it passes. ApplyStubTexts converts and checks it again.
    texts->*option.field = value;
    return true;
  }
  // False means that name is no text option. *error is then left as it was.
  return false;
}

const char* StubTextOptionsHelp() {
  // The help is built on the first call and kept in a function-static string, so the returned
  // pointer stays valid afterwards.
  static std::string help;
  if (help.empty()) {
    help = "Package texts (UTF-8; an empty or missing one keeps the stub's own):\n";
    for (const TextOption& option : kOptions) {
      std::string line = "  " + std::string(option.name) + " TEXT";
      // Each line is padded to 30 columns. The longest, "  --assembly-description TEXT", has 29,
      // so every option name keeps at least one space before its help.
      line.resize(30, ' ');
      help += line + option.help + "\n";
    }
  }
  return help.c_str();
}

bool ApplyStubTexts(std::vector<uint8_t>* stub, const StubTexts& texts,
                    std::vector<std::string>* warnings, std::string* error) {
  // The product version is the file version unless given.
  StubTexts versions = texts;
  // The copy lets both the text field and the fixed binary version take the file version when no
  // product version was given.
  if (versions.productVersion.empty()) versions.productVersion = versions.fileVersion;
  StringEntries strings;
  VersionFields versionFields;
  // Every text is checked before the resources are read. The stub's bytes are changed only in the
  // final PutResources step.
  if (!ConvertTexts(versions, &strings, &versionFields, error)) return false;
  // A longer title is still written whole. For example, a 300-unit title adds a warning, and the
  // package shows its first 259 units.
  if (strings.title.size() > kTitleKeptUnits) {
    warnings->push_back("--title: the title has " + std::to_string(strings.title.size()) +
                        " UTF-16 units; the package shows only the first " +
                        std::to_string(kTitleKeptUnits));
  }
  PeLayout layout;
  if (!CheckBareStub(*stub, &layout, error)) return false;
  std::vector<ResourceLeaf> leaves;
  if (!ReadResources(*stub, &leaves, error)) return false;
  if (!SetStringEntries(&leaves, strings, error)) return false;
  if (!SetVersionTexts(&leaves, versionFields, error)) return false;
  if (!SetFixedVersions(&leaves, versions.fileVersion, versions.productVersion, error)) return false;
  if (!SetManifestTexts(&leaves, texts, error)) return false;
  // An empty icon list keeps the stub's icon group.
  if (!texts.icon.empty() && !ReplaceMainIcon(&leaves, texts.icon, error)) return false;
  return PutResources(stub, layout, leaves, error);
}

bool ReadStubTexts(const std::vector<uint8_t>& stub, std::vector<StubSetting>* settings,
                   std::string* error) {
  settings->clear();
  std::vector<ResourceLeaf> leaves;
  if (!ReadResources(stub, &leaves, error)) return false;
  std::u16string entries[16];
  ResourceLeaf* block = FindResource(&leaves, IdKey(kRtString), IdKey(IDS_BLOCK_ID), kStringLanguage);
  // A block that cannot be decoded reads as sixteen empty entries. Clearing them drops anything
  // the failed decode may have filled in.
  if (block != nullptr && !DecodeStringBlock(block->data, entries)) {
    for (std::u16string& entry : entries) entry.clear();
  }
  VersionNode root;
  VersionNode* table = nullptr;
  ResourceLeaf* version = FindResource(&leaves, IdKey(kRtVersion), IdKey(IDR_VERSION), 0xFFFF);
  std::string ignored;
  // A failed decode is ignored on purpose. table then stays null, and every version text reads as
  // empty.
  if (version != nullptr && DecodeVersionNode(version->data, &root, &ignored)) {
    VersionNode* fileInfo = FindChild(&root, u"StringFileInfo");
    table = fileInfo == nullptr ? nullptr : FindChild(fileInfo, kStringTableKey);
  }
  auto versionText = [&](const char16_t* key) {
    VersionNode* node = table == nullptr ? nullptr : FindChild(table, key);
    // A field that is missing or not text reads as an empty string.
    return node != nullptr && node->isText ? Utf16ToUtf8(node->text) : std::string();
  };
  std::string assemblyName, assemblyDescription;
  ResourceLeaf* manifest = FindResource(&leaves, IdKey(kRtManifest), IdKey(IDR_MANIFEST), 0xFFFF);
  if (manifest != nullptr) {
    ReadManifestTexts(std::string(manifest->data.begin(), manifest->data.end()), &assemblyName,
                      &assemblyDescription);
  }
  for (const TextOption& option : kOptions) {
    std::string value;
    switch (option.kind) {
      case TextKind::kTitle: value = Utf16ToUtf8(entries[kTitleEntry]); break;
      case TextKind::kLabel: value = Utf16ToUtf8(entries[kLabelEntry]); break;
      case TextKind::kVersion:
      case TextKind::kVersionNumber: value = versionText(option.versionKey); break;
      case TextKind::kAssemblyName: value = assemblyName; break;
      case TextKind::kDescription: value = assemblyDescription; break;
    }
    // option.name + 2 drops the leading "--", since every name in kOptions begins with it.
    settings->push_back({option.name + 2, value});
  }
  // The version strings, where no option above sets them.
  const std::pair<const char16_t*, const char*> kVersionStrings[] = {
      {u"FileVersion", "file-version"}, {u"ProductVersion", "product-version"}};
  // A version string is added here only when no row of kOptions has its key as versionKey. This
  // keeps each key from appearing twice in the settings.
  for (const auto& [key, name] : kVersionStrings) {
    bool set = false;
    for (const TextOption& option : kOptions) {
      if (option.versionKey != nullptr && std::u16string(option.versionKey) == key) set = true;
    }
    if (!set) settings->push_back({name, versionText(key)});
  }
  return true;
}
