// Bitmap recognition.
#include "bitmap_file.h"

#include "format/byte_order.h"

namespace {

// The caller must keep at + 4 within bytes; the 54-byte check in RecognizeBitmap covers every
// offset read here.
uint32_t Read32(const std::string& bytes, size_t at) {
  return LoadLe32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

uint16_t Read16(const std::string& bytes, size_t at) {
  return LoadLe16(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

}  // namespace

// View is reset first, so a rejected file leaves it default; accepted files are uncompressed,
// single-plane, 24 or 32 bits, with a header of at least 40 bytes.
bool RecognizeBitmap(const std::string& bytes, BitmapView& view) {
  view = BitmapView();
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  uint32_t offset = Read32(bytes, 10);
  uint32_t headerSize = Read32(bytes, 14);
  if (headerSize < 40 || 14 + static_cast<uint64_t>(headerSize) > bytes.size()) return false;
  int32_t width = static_cast<int32_t>(Read32(bytes, 18));
  int32_t height = static_cast<int32_t>(Read32(bytes, 22));
  uint16_t planes = Read16(bytes, 26);
  uint16_t bits = Read16(bytes, 28);
  uint32_t compression = Read32(bytes, 30);
  if (planes != 1 || (bits != 24 && bits != 32) || compression != 0) return false;
  if (width <= 0 || width > 16384 || height == 0 || height < -16384 || height > 16384) return false;
  // Rows are padded to four bytes: width 3 at 24 bits gives (72 + 31) / 32 = 3 words, so 12 bytes.
  uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  uint64_t rows = height < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(height))
                             : static_cast<uint64_t>(height);
  // With both sides capped at 16384, all of this arithmetic fits in 64 bits.
  if (offset < 14 + headerSize || offset + stride * rows > bytes.size()) return false;
  view.width = width;
  view.height = static_cast<int>(rows);
  view.bitsPerPixel = bits;
  view.bottomUp = height > 0;
  view.pixelOffset = offset;
  view.stride = static_cast<size_t>(stride);
  return true;
}
