// Resource tree reading and writing, string-table blocks and version records.
#include "pe_resources.h"

#include "format/byte_order.h"

#include <algorithm>
#include <map>

#include "pe_image.h"

namespace {

constexpr uint32_t kHighBit = 0x80000000u;
constexpr size_t kDirectoryBytes = 16;
constexpr size_t kEntryBytes = 8;
constexpr size_t kDataEntryBytes = 16;

struct TreeReader {
  const std::vector<uint8_t>* image;
  const PeLayout* layout;
  size_t base;   // file offset of the root directory
  size_t limit;  // file offset just past the resource section's raw data
  std::vector<ResourceLeaf>* leaves;
  std::string* error;
};

bool Fits(const TreeReader& r, uint32_t offset, size_t bytes) {
  return offset < r.limit - r.base && bytes <= r.limit - r.base - offset;
}

bool ReadKey(const TreeReader& r, uint32_t raw, ResourceKey* key) {
  if ((raw & kHighBit) == 0) {
    if (raw > 0xFFFF) return false;
    *key = IdKey(static_cast<uint16_t>(raw));
    return true;
  }
  uint32_t offset = raw & ~kHighBit;
  if (!Fits(r, offset, 2)) return false;
  uint16_t length = ReadLe16(*r.image, r.base + offset);
  if (!Fits(r, offset, 2 + 2 * static_cast<size_t>(length))) return false;
  std::u16string name;
  for (uint16_t i = 0; i < length; ++i) {
    name.push_back(static_cast<char16_t>(ReadLe16(*r.image, r.base + offset + 2 + 2 * i)));
  }
  *key = NameKey(name);
  return true;
}

// Puts a key read on the given level into the path: the type, the name or the language, which
// must be a number.
bool SetPathKey(const TreeReader& r, int level, const ResourceKey& key, ResourceLeaf* path) {
  if (level == 0) path->type = key;
  if (level == 1) path->name = key;
  if (level == 2) {
    if (key.isName) {
      *r.error = "a resource language is not a number";
      return false;
    }
    path->language = key.id;
  }
  return true;
}

// Reads the data entry at offset into a leaf of the given path, with a copy of its data.
bool ReadDataEntry(const TreeReader& r, uint32_t offset, const ResourceLeaf& path) {
  if (!Fits(r, offset, kDataEntryBytes)) {
    *r.error = "a resource data entry lies outside the resource section";
    return false;
  }
  uint32_t dataRva = ReadLe32(*r.image, r.base + offset);
  uint32_t dataSize = ReadLe32(*r.image, r.base + offset + 4);
  size_t dataOffset = 0;
  if (!RvaToFileOffset(*r.layout, dataRva, dataSize, &dataOffset)) {
    *r.error = "a resource's data lies outside the image";
    return false;
  }
  ResourceLeaf leaf = path;
  leaf.codePage = ReadLe32(*r.image, r.base + offset + 8);
  leaf.data.assign(r.image->begin() + dataOffset, r.image->begin() + dataOffset + dataSize);
  r.leaves->push_back(leaf);
  return true;
}

// Reads the directory at offset on the given level (0 types, 1 names, 2 languages).
bool ReadDirectory(const TreeReader& r, uint32_t offset, int level, ResourceLeaf* path) {
  if (!Fits(r, offset, kDirectoryBytes)) {
    *r.error = "a resource directory lies outside the resource section";
    return false;
  }
  size_t at = r.base + offset;
  size_t count = static_cast<size_t>(ReadLe16(*r.image, at + 12)) + ReadLe16(*r.image, at + 14);
  if (!Fits(r, offset, kDirectoryBytes + count * kEntryBytes)) {
    *r.error = "a resource directory's entries lie outside the resource section";
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    size_t entry = at + kDirectoryBytes + i * kEntryBytes;
    uint32_t rawKey = ReadLe32(*r.image, entry);
    uint32_t target = ReadLe32(*r.image, entry + 4);
    ResourceKey key;
    if (!ReadKey(r, rawKey, &key)) {
      *r.error = "a resource name lies outside the resource section";
      return false;
    }
    if (!SetPathKey(r, level, key, path)) return false;
    bool isDirectory = (target & kHighBit) != 0;
    if (isDirectory != (level < 2)) {
      *r.error = "the resource tree is not three levels deep";
      return false;
    }
    // Each level goes one deeper, so a loop in the offsets cannot recurse without end.
    bool read = isDirectory ? ReadDirectory(r, target & ~kHighBit, level + 1, path)
                            : ReadDataEntry(r, target, *path);
    if (!read) return false;
  }
  return true;
}

bool KeyLess(const ResourceKey& a, const ResourceKey& b) {
  if (a.isName != b.isName) return a.isName;  // names come first
  if (a.isName) return a.name < b.name;
  return a.id < b.id;
}

bool KeyEqual(const ResourceKey& a, const ResourceKey& b) {
  return a.isName == b.isName && (a.isName ? a.name == b.name : a.id == b.id);
}

struct KeyOrder {
  bool operator()(const ResourceKey& a, const ResourceKey& b) const { return KeyLess(a, b); }
};

void Put16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

void Pad4(std::vector<uint8_t>* out) {
  while (out->size() % 4 != 0) out->push_back(0);
}

// type -> name -> language -> the leaf's index, each level in the order its directory lists it.
using LanguageLevel = std::map<uint16_t, size_t>;
using NameLevel = std::map<ResourceKey, LanguageLevel, KeyOrder>;
using ResourceTree = std::map<ResourceKey, NameLevel, KeyOrder>;

// The strings of the keys that are names, each once, with their offsets from the section's start.
struct NameStrings {
  std::vector<uint8_t> bytes;
  std::map<std::u16string, uint32_t> offsets;
};

// A name's entry in its type's directory, which points to the name's language directory once
// that is laid out.
struct NameEntry {
  size_t at;
  const LanguageLevel* languages;
};

size_t DirectoryBytes(size_t entries) { return kDirectoryBytes + entries * kEntryBytes; }

// Sorts the leaves into the tree; of leaves with the same type, name and language the last counts.
ResourceTree GroupLeaves(const std::vector<ResourceLeaf>& leaves) {
  ResourceTree tree;
  for (size_t i = 0; i < leaves.size(); ++i) {
    tree[leaves[i].type][leaves[i].name][leaves[i].language] = i;
  }
  return tree;
}

// The bytes of all directories: the root, each type's and each name's.
size_t TreeDirectoryBytes(const ResourceTree& tree) {
  size_t bytes = DirectoryBytes(tree.size());
  for (const auto& type : tree) {
    bytes += DirectoryBytes(type.second.size());
    for (const auto& name : type.second) bytes += DirectoryBytes(name.second.size());
  }
  return bytes;
}

// Adds the string of a name key, unless it is there already, at its offset in a section whose
// strings start at stringsAt.
void AddNameString(const ResourceKey& key, size_t stringsAt, NameStrings* strings) {
  if (!key.isName || strings->offsets.count(key.name) != 0) return;
  strings->offsets[key.name] = static_cast<uint32_t>(stringsAt + strings->bytes.size());
  Put16(&strings->bytes, static_cast<uint16_t>(key.name.size()));
  for (char16_t c : key.name) Put16(&strings->bytes, static_cast<uint16_t>(c));
}

// The strings of the type and name keys that are names, in the order the directories list them,
// placed from stringsAt on and padded to 4 bytes.
NameStrings LayOutNameStrings(const ResourceTree& tree, size_t stringsAt) {
  NameStrings strings;
  for (const auto& type : tree) {
    AddNameString(type.first, stringsAt, &strings);
    for (const auto& name : type.second) AddNameString(name.first, stringsAt, &strings);
  }
  Pad4(&strings.bytes);
  return strings;
}

// A directory entry's key field: the id, or the offset of the name's string with the high bit.
uint32_t KeyField(const NameStrings& strings, const ResourceKey& key) {
  return key.isName ? (strings.offsets.find(key.name)->second | kHighBit) : key.id;
}

// Writes the counts of a directory at at whose entries are the keys of level: names, then ids.
template <typename Level>
void WriteKeyCounts(const Level& level, size_t at, std::vector<uint8_t>* out) {
  uint16_t named = 0, ids = 0;
  for (const auto& entry : level) (entry.first.isName ? named : ids)++;
  WriteLe16(out, at + 12, named);
  WriteLe16(out, at + 14, ids);
}

// Writes the root directory and after it the types' directories, one after the other, from
// offset 0; *names gets the names' entries, still without their targets. Returns the offset
// where the next directory goes.
size_t WriteTypeDirectories(const ResourceTree& tree, const NameStrings& strings,
                            std::vector<uint8_t>* out, std::vector<NameEntry>* names) {
  const size_t rootAt = 0;
  size_t nextDir = rootAt + DirectoryBytes(tree.size());
  WriteKeyCounts(tree, rootAt, out);
  size_t typeIndex = 0;
  for (const auto& type : tree) {
    size_t typeAt = nextDir;
    nextDir += DirectoryBytes(type.second.size());
    size_t entry = rootAt + kDirectoryBytes + typeIndex++ * kEntryBytes;
    WriteLe32(out, entry, KeyField(strings, type.first));
    WriteLe32(out, entry + 4, static_cast<uint32_t>(typeAt) | kHighBit);
    WriteKeyCounts(type.second, typeAt, out);
    size_t nameIndex = 0;
    for (const auto& name : type.second) {
      size_t nameEntry = typeAt + kDirectoryBytes + nameIndex++ * kEntryBytes;
      WriteLe32(out, nameEntry, KeyField(strings, name.first));
      names->push_back({nameEntry, &name.second});
    }
  }
  return nextDir;
}

// Appends a leaf's data at the next 8-byte boundary and fills its data entry at dataEntry with
// the data's address (in a section at rva), size and code page. False when the data would lie
// beyond what an image can address.
bool AppendLeafData(const ResourceLeaf& leaf, size_t dataEntry, uint32_t rva,
                    std::vector<uint8_t>* out, std::string* error) {
  while (out->size() % 8 != 0) out->push_back(0);
  if (out->size() + leaf.data.size() > 0x7FFFFFFFu - rva) {
    *error = "the resources are too large";
    return false;
  }
  WriteLe32(out, dataEntry, rva + static_cast<uint32_t>(out->size()));
  WriteLe32(out, dataEntry + 4, static_cast<uint32_t>(leaf.data.size()));
  WriteLe32(out, dataEntry + 8, leaf.codePage);
  out->insert(out->end(), leaf.data.begin(), leaf.data.end());
  return true;
}

// Writes each name's language directory from directoryAt on and points the name's entry to it;
// each language's entry points to the next data entry from dataEntriesAt on, and the leaf's data
// goes behind everything written so far.
bool WriteLanguageDirectories(const std::vector<ResourceLeaf>& leaves,
                              const std::vector<NameEntry>& names, size_t directoryAt,
                              size_t dataEntriesAt, uint32_t rva, std::vector<uint8_t>* out,
                              std::string* error) {
  size_t nextDir = directoryAt;
  size_t leafNumber = 0;
  for (const NameEntry& name : names) {
    size_t languageAt = nextDir;
    nextDir += DirectoryBytes(name.languages->size());
    WriteLe32(out, name.at + 4, static_cast<uint32_t>(languageAt) | kHighBit);
    WriteLe16(out, languageAt + 14, static_cast<uint16_t>(name.languages->size()));
    size_t languageIndex = 0;
    for (const auto& language : *name.languages) {
      size_t entry = languageAt + kDirectoryBytes + languageIndex++ * kEntryBytes;
      size_t dataEntry = dataEntriesAt + leafNumber++ * kDataEntryBytes;
      WriteLe32(out, entry, language.first);
      WriteLe32(out, entry + 4, static_cast<uint32_t>(dataEntry));
      if (!AppendLeafData(leaves[language.second], dataEntry, rva, out, error)) return false;
    }
  }
  return true;
}

}  // namespace

ResourceKey IdKey(uint16_t id) {
  ResourceKey key;
  key.id = id;
  return key;
}

ResourceKey NameKey(const std::u16string& name) {
  ResourceKey key;
  key.isName = true;
  key.name = name;
  return key;
}

bool ReadResources(const std::vector<uint8_t>& image, std::vector<ResourceLeaf>* leaves,
                   std::string* error) {
  leaves->clear();
  PeLayout layout;
  if (!ParsePeImage(image, &layout, error)) return false;
  uint32_t rva = 0, size = 0;
  GetDataDirectory(image, layout, kPeDirectoryResource, &rva, &size);
  int index = FindSectionByRva(layout, rva);
  size_t base = 0;
  if (rva == 0 || index < 0 || !RvaToFileOffset(layout, rva, kDirectoryBytes, &base)) {
    *error = "the image has no resource section";
    return false;
  }
  const PeSection& s = layout.sections[index];
  TreeReader reader{&image, &layout, base, static_cast<size_t>(s.pointerToRawData) + s.sizeOfRawData,
                    leaves, error};
  ResourceLeaf path;
  return ReadDirectory(reader, 0, 0, &path);
}

bool WriteResources(const std::vector<ResourceLeaf>& leaves, uint32_t rva,
                    std::vector<uint8_t>* section, std::string* error) {
  ResourceTree tree = GroupLeaves(leaves);
  // The directories first, in breadth order (root, types, names), then the name strings, the
  // data entries and the data.
  size_t dirBytes = TreeDirectoryBytes(tree);
  NameStrings strings = LayOutNameStrings(tree, dirBytes);
  size_t dataEntriesAt = dirBytes + strings.bytes.size();
  std::vector<uint8_t> out(dataEntriesAt + leaves.size() * kDataEntryBytes, 0);
  std::vector<NameEntry> names;
  size_t languagesAt = WriteTypeDirectories(tree, strings, &out, &names);
  if (!WriteLanguageDirectories(leaves, names, languagesAt, dataEntriesAt, rva, &out, error)) {
    return false;
  }
  std::copy(strings.bytes.begin(), strings.bytes.end(), out.begin() + dirBytes);
  section->swap(out);
  return true;
}

ResourceLeaf* FindResource(std::vector<ResourceLeaf>* leaves, const ResourceKey& type,
                           const ResourceKey& name, uint16_t language) {
  for (ResourceLeaf& leaf : *leaves) {
    if (KeyEqual(leaf.type, type) && KeyEqual(leaf.name, name) &&
        (language == 0xFFFF || leaf.language == language)) {
      return &leaf;
    }
  }
  return nullptr;
}

bool DecodeStringBlock(const std::vector<uint8_t>& data, std::u16string entries[16]) {
  size_t at = 0;
  for (int i = 0; i < 16; ++i) {
    entries[i].clear();
    if (at + 2 > data.size()) return false;
    uint16_t length = LoadLe16(data.data() + at);
    at += 2;
    if (at + 2 * static_cast<size_t>(length) > data.size()) return false;
    for (uint16_t k = 0; k < length; ++k, at += 2) {
      entries[i].push_back(static_cast<char16_t>(LoadLe16(data.data() + at)));
    }
  }
  return true;
}

std::vector<uint8_t> EncodeStringBlock(const std::u16string entries[16]) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 16; ++i) {
    Put16(&out, static_cast<uint16_t>(entries[i].size()));
    for (char16_t c : entries[i]) Put16(&out, static_cast<uint16_t>(c));
  }
  return out;
}

namespace {

// Decodes the node at [at, at + its length) of data.
bool DecodeNodeAt(const std::vector<uint8_t>& data, size_t at, size_t end, int depth,
                  VersionNode* node, std::string* error) {
  if (depth > 8 || at + 6 > end) {
    *error = "the version record is damaged";
    return false;
  }
  uint16_t length = ReadLe16(data, at);
  uint16_t valueLength = ReadLe16(data, at + 2);
  uint16_t type = ReadLe16(data, at + 4);
  if (length < 6 || at + length > end) {
    *error = "a version record node has a wrong length";
    return false;
  }
  size_t nodeEnd = at + length;
  size_t p = at + 6;
  node->key.clear();
  for (;;) {
    if (p + 2 > nodeEnd) {
      *error = "a version record key has no end";
      return false;
    }
    uint16_t c = ReadLe16(data, p);
    p += 2;
    if (c == 0) break;
    node->key.push_back(static_cast<char16_t>(c));
  }
  p = (p + 3) & ~static_cast<size_t>(3);
  node->isText = type == 1;
  size_t valueBytes = node->isText ? 2 * static_cast<size_t>(valueLength) : valueLength;
  if (valueBytes > 0) {
    if (p + valueBytes > nodeEnd) {
      // Some compilers count text values in bytes; accept what fits.
      valueBytes = nodeEnd > p ? nodeEnd - p : 0;
    }
    if (node->isText) {
      for (size_t k = 0; k + 1 < valueBytes; k += 2) {
        uint16_t c = ReadLe16(data, p + k);
        if (c == 0) break;
        node->text.push_back(static_cast<char16_t>(c));
      }
    } else {
      node->binary.assign(data.begin() + p, data.begin() + p + valueBytes);
    }
    p += valueBytes;
  }
  p = (p + 3) & ~static_cast<size_t>(3);
  while (p + 6 <= nodeEnd) {
    VersionNode child;
    if (!DecodeNodeAt(data, p, nodeEnd, depth + 1, &child, error)) return false;
    p += ReadLe16(data, p);
    p = (p + 3) & ~static_cast<size_t>(3);
    node->children.push_back(child);
  }
  return true;
}

bool EncodeNodeInto(const VersionNode& node, std::vector<uint8_t>* out, std::string* error) {
  size_t start = out->size();
  Put16(out, 0);
  size_t valueLength = node.isText ? (node.text.empty() ? 0 : node.text.size() + 1)
                                   : node.binary.size();
  if (valueLength > 0xFFFF) {
    *error = "a version text is too long";
    return false;
  }
  Put16(out, static_cast<uint16_t>(valueLength));
  Put16(out, node.isText ? 1 : 0);
  for (char16_t c : node.key) Put16(out, static_cast<uint16_t>(c));
  Put16(out, 0);
  Pad4(out);
  if (node.isText) {
    if (!node.text.empty()) {
      for (char16_t c : node.text) Put16(out, static_cast<uint16_t>(c));
      Put16(out, 0);
    }
  } else {
    out->insert(out->end(), node.binary.begin(), node.binary.end());
  }
  for (const VersionNode& child : node.children) {
    Pad4(out);
    if (!EncodeNodeInto(child, out, error)) return false;
  }
  size_t length = out->size() - start;
  if (length > 0xFFFF) {
    *error = "the version record is too large";
    return false;
  }
  WriteLe16(out, start, static_cast<uint16_t>(length));
  return true;
}

}  // namespace

bool DecodeVersionNode(const std::vector<uint8_t>& data, VersionNode* root, std::string* error) {
  *root = VersionNode();
  return DecodeNodeAt(data, 0, data.size(), 0, root, error);
}

bool EncodeVersionNode(const VersionNode& root, std::vector<uint8_t>* data, std::string* error) {
  data->clear();
  return EncodeNodeInto(root, data, error);
}
