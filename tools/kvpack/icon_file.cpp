// Windows icon files and the stub's icon group.
#include "icon_file.h"

#include <algorithm>
#include <set>

#include "pe_image.h"

namespace {

constexpr size_t kIconHeaderBytes = 6;     // reserved, type, count
constexpr size_t kFileEntryBytes = 16;     // an image's entry in the file's directory
constexpr size_t kGroupEntryBytes = 14;    // an image's entry in an icon group resource
constexpr uint16_t kIconType = 1;
constexpr size_t kBitmapHeaderBytes = 40;  // BITMAPINFOHEADER
constexpr uint32_t kBitmapRgb = 0;         // BI_RGB: no compression
const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kPngHeaderEnd = 33;       // signature, IHDR length and type, its 13 bytes, CRC
const std::u16string kMainIcon = u"MAINICON";

uint32_t ReadBe32(const std::vector<uint8_t>& bytes, size_t offset) {
  return (static_cast<uint32_t>(bytes[offset]) << 24) | (static_cast<uint32_t>(bytes[offset + 1]) << 16) |
         (static_cast<uint32_t>(bytes[offset + 2]) << 8) | bytes[offset + 3];
}

uint32_t Pixels(uint8_t directorySize) { return directorySize == 0 ? 256 : directorySize; }

// "WIDTHxHEIGHT", for messages.
std::string SizeText(uint64_t width, uint64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

bool IsPng(const std::vector<uint8_t>& data) {
  return data.size() >= sizeof kPngSignature &&
         std::equal(kPngSignature, kPngSignature + sizeof kPngSignature, data.begin());
}

// Checks a PNG image: its header is there and gives the size of its directory entry.
bool CheckPngImage(const std::vector<uint8_t>& data, uint32_t width, uint32_t height,
                   std::string* error) {
  if (data.size() < kPngHeaderEnd || ReadBe32(data, 8) != 13 ||
      std::string(data.begin() + 12, data.begin() + 16) != "IHDR") {
    *error = "a PNG image without its header";
    return false;
  }
  if (ReadBe32(data, 16) != width || ReadBe32(data, 20) != height) {
    *error = "a PNG image of " + SizeText(ReadBe32(data, 16), ReadBe32(data, 20)) + " listed as " +
             SizeText(width, height);
    return false;
  }
  return true;
}

// Checks a bitmap image (a DIB): its header gives the size of its directory entry and a format
// icons use, and its data holds the colours, the image and the mask that size needs.
bool CheckBitmapImage(const std::vector<uint8_t>& data, uint32_t width, uint32_t height,
                      std::string* error) {
  if (data.size() < kBitmapHeaderBytes || ReadLe32(data, 0) < kBitmapHeaderBytes) {
    *error = "an image that is neither a PNG nor a bitmap";
    return false;
  }
  uint32_t headerBytes = ReadLe32(data, 0);
  int32_t bitmapWidth = static_cast<int32_t>(ReadLe32(data, 4));
  int32_t bitmapHeight = static_cast<int32_t>(ReadLe32(data, 8));
  uint16_t bitCount = ReadLe16(data, 14);
  uint32_t compression = ReadLe32(data, 16);
  uint32_t coloursUsed = ReadLe32(data, 32);
  // An icon bitmap holds the image and its mask, one above the other: twice the height.
  if (bitmapWidth != static_cast<int32_t>(width) || bitmapHeight != 2 * static_cast<int32_t>(height)) {
    *error = "a bitmap of " + std::to_string(bitmapWidth) + "x" + std::to_string(bitmapHeight / 2) +
             " listed as " + SizeText(width, height);
    return false;
  }
  if (ReadLe16(data, 12) != 1 || compression != kBitmapRgb ||
      (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
       bitCount != 32)) {
    *error = "a bitmap of a format icons do not use";
    return false;
  }
  uint64_t colours = coloursUsed != 0 ? coloursUsed : (bitCount <= 8 ? 1u << bitCount : 0);
  uint64_t imageStride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
  uint64_t maskStride = (static_cast<uint64_t>(width) + 31) / 32 * 4;
  uint64_t needed = headerBytes + colours * 4 + (imageStride + maskStride) * height;
  if (data.size() < needed) {
    *error = "a bitmap of " + std::to_string(data.size()) + " bytes where its size needs " +
             std::to_string(needed);
    return false;
  }
  return true;
}

// Checks one image's data against its directory entry; *error names what is wrong.
bool CheckImage(const IconImage& image, std::string* error) {
  uint32_t width = Pixels(image.width);
  uint32_t height = Pixels(image.height);
  if (IsPng(image.data)) return CheckPngImage(image.data, width, height, error);
  return CheckBitmapImage(image.data, width, height, error);
}

// Where the directory of an icon file of count images ends: the images' data may begin there.
size_t IconDirectoryEnd(size_t count) { return kIconHeaderBytes + count * kFileEntryBytes; }

// Checks the file's header (reserved 0, type 1, 1 to kMaxIconImages images) and that its
// directory is there; *count gets the number of images.
bool ReadIconHeader(const std::vector<uint8_t>& file, size_t* count, std::string* error) {
  if (file.size() < kIconHeaderBytes || ReadLe16(file, 0) != 0 || ReadLe16(file, 2) != kIconType) {
    *error = "not a Windows icon file";
    return false;
  }
  *count = ReadLe16(file, 4);
  if (*count < 1 || *count > kMaxIconImages) {
    *error = "an icon file holds 1 to " + std::to_string(kMaxIconImages) + " images, this one " +
             std::to_string(*count);
    return false;
  }
  if (file.size() < IconDirectoryEnd(*count)) {
    *error = "the icon file ends inside its directory";
    return false;
  }
  return true;
}

// Reads image number index (from 0) of the file's directory and its data, which must lie in the
// file behind the directory (which ends at directoryEnd) and pass CheckImage; *extent gets where
// its data lies.
bool ReadIconImage(const std::vector<uint8_t>& file, size_t index, size_t directoryEnd,
                   IconImage* image, std::pair<uint64_t, uint64_t>* extent, std::string* error) {
  size_t entry = kIconHeaderBytes + index * kFileEntryBytes;
  image->width = file[entry];
  image->height = file[entry + 1];
  image->colorCount = file[entry + 2];
  image->planes = ReadLe16(file, entry + 4);
  image->bitCount = ReadLe16(file, entry + 6);
  uint64_t bytes = ReadLe32(file, entry + 8);
  uint64_t offset = ReadLe32(file, entry + 12);
  std::string which = "image " + std::to_string(index + 1) + ": ";
  if (bytes == 0 || offset < directoryEnd || offset + bytes > file.size()) {
    *error = which + "its " + std::to_string(bytes) + " bytes at offset " + std::to_string(offset) +
             " do not lie inside the file of " + std::to_string(file.size()) + " bytes";
    return false;
  }
  image->data.assign(file.begin() + offset, file.begin() + offset + bytes);
  if (!CheckImage(*image, error)) {
    *error = which + *error;
    return false;
  }
  // Windows picks the image to show by the group's colour depth; files that leave it 0 get the
  // image's own.
  if (image->bitCount == 0) {
    bool png = image->data[0] == kPngSignature[0];
    image->planes = 1;
    image->bitCount = png ? 32 : ReadLe16(image->data, 14);
  }
  *extent = {offset, offset + bytes};
  return true;
}

// True when two of the extents (start, end) overlap.
bool AnyOverlap(std::vector<std::pair<uint64_t, uint64_t>> extents) {
  std::sort(extents.begin(), extents.end());
  for (size_t i = 1; i < extents.size(); ++i) {
    if (extents[i].first < extents[i - 1].second) return true;
  }
  return false;
}

// The ids of the icon images a group (checked to hold its entries) lists.
std::set<uint16_t> GroupImageIds(const std::vector<uint8_t>& group) {
  std::set<uint16_t> ids;
  for (size_t i = 0; i < ReadLe16(group, 4); ++i) {
    ids.insert(ReadLe16(group, kIconHeaderBytes + i * kGroupEntryBytes + 12));
  }
  return ids;
}

bool IsIconImage(const ResourceLeaf& leaf) {
  return !leaf.type.isName && leaf.type.id == kRtIcon && !leaf.name.isName;
}

// Removes the icon images of the given ids.
void RemoveIconImages(std::vector<ResourceLeaf>* leaves, const std::set<uint16_t>& ids) {
  leaves->erase(std::remove_if(leaves->begin(), leaves->end(),
                               [&](const ResourceLeaf& leaf) {
                                 return IsIconImage(leaf) && ids.count(leaf.name.id) != 0;
                               }),
                leaves->end());
}

// Adds the images as icon images of the given language, each under the lowest id no icon image
// has, and returns the icon group that lists them.
std::vector<uint8_t> AddIconImages(std::vector<ResourceLeaf>* leaves,
                                   const std::vector<IconImage>& images, uint16_t language) {
  std::set<uint16_t> used;
  for (const ResourceLeaf& leaf : *leaves) {
    if (IsIconImage(leaf)) used.insert(leaf.name.id);
  }
  std::vector<uint8_t> table(kIconHeaderBytes + images.size() * kGroupEntryBytes, 0);
  WriteLe16(&table, 2, kIconType);
  WriteLe16(&table, 4, static_cast<uint16_t>(images.size()));
  uint16_t id = 1;
  for (size_t i = 0; i < images.size(); ++i) {
    while (used.count(id) != 0) ++id;
    used.insert(id);
    const IconImage& image = images[i];
    size_t entry = kIconHeaderBytes + i * kGroupEntryBytes;
    table[entry] = image.width;
    table[entry + 1] = image.height;
    table[entry + 2] = image.colorCount;
    WriteLe16(&table, entry + 4, image.planes);
    WriteLe16(&table, entry + 6, image.bitCount);
    WriteLe32(&table, entry + 8, static_cast<uint32_t>(image.data.size()));
    WriteLe16(&table, entry + 12, id);
    ResourceLeaf icon;
    icon.type = IdKey(kRtIcon);
    icon.name = IdKey(id);
    icon.language = language;
    icon.data = image.data;
    leaves->push_back(icon);
  }
  return table;
}

}  // namespace

bool ParseIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>* images,
                   std::string* error) {
  images->clear();
  size_t count = 0;
  if (!ReadIconHeader(file, &count, error)) return false;
  std::vector<std::pair<uint64_t, uint64_t>> extents;
  for (size_t i = 0; i < count; ++i) {
    IconImage image;
    std::pair<uint64_t, uint64_t> extent;
    if (!ReadIconImage(file, i, IconDirectoryEnd(count), &image, &extent, error)) return false;
    extents.push_back(extent);
    images->push_back(image);
  }
  if (AnyOverlap(extents)) {
    *error = "two images of the icon file overlap";
    images->clear();
    return false;
  }
  return true;
}

bool ReplaceMainIcon(std::vector<ResourceLeaf>* leaves, const std::vector<IconImage>& images,
                     std::string* error) {
  ResourceLeaf* group = FindResource(leaves, IdKey(kRtGroupIcon), NameKey(kMainIcon), 0xFFFF);
  if (group == nullptr) {
    *error = "the stub has no icon group MAINICON";
    return false;
  }
  const std::vector<uint8_t>& old = group->data;
  if (old.size() < kIconHeaderBytes || old.size() < kIconHeaderBytes + ReadLe16(old, 4) * kGroupEntryBytes) {
    *error = "the stub's icon group MAINICON is damaged";
    return false;
  }
  uint16_t language = group->language;
  RemoveIconImages(leaves, GroupImageIds(old));
  std::vector<uint8_t> table = AddIconImages(leaves, images, language);
  // The removal may have moved the group; find it again.
  group = FindResource(leaves, IdKey(kRtGroupIcon), NameKey(kMainIcon), language);
  group->data = table;
  return true;
}

bool ReadMainIconImages(std::vector<ResourceLeaf>* leaves, std::vector<uint8_t>* images) {
  images->clear();
  ResourceLeaf* group = FindResource(leaves, IdKey(kRtGroupIcon), NameKey(kMainIcon), 0xFFFF);
  if (group == nullptr) return false;
  const std::vector<uint8_t> table = group->data;
  if (table.size() < kIconHeaderBytes || table.size() < kIconHeaderBytes + ReadLe16(table, 4) * kGroupEntryBytes) {
    return false;
  }
  for (size_t i = 0; i < ReadLe16(table, 4); ++i) {
    uint16_t id = ReadLe16(table, kIconHeaderBytes + i * kGroupEntryBytes + 12);
    ResourceLeaf* image = FindResource(leaves, IdKey(kRtIcon), IdKey(id), 0xFFFF);
    if (image == nullptr) return false;
    images->insert(images->end(), image->data.begin(), image->data.end());
  }
  return true;
}
