// Escaping control characters for kvpack's messages and listings.
#include "printable.h"

#include <stdint.h>
#include <stdio.h>

namespace {

std::string Escaped(const char* format, unsigned value) {
  char text[8];
  snprintf(text, sizeof text, format, value);
  return text;
}

// The length of the valid UTF-8 sequence at text[at] (1 to 4) and its code point; 0 when the
// bytes there are no valid sequence (overlong, a surrogate, past U+10FFFF, cut short).
size_t DecodeUtf8(const std::string& text, size_t at, uint32_t* code) {
  uint8_t first = static_cast<uint8_t>(text[at]);
  size_t length = first < 0x80 ? 1 : (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3
                  : (first & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  *code = length == 1 ? first : first & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; i++) {
    uint8_t next = static_cast<uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    *code = (*code << 6) | (next & 0x3F);
  }
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (*code < kLeast[length] || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    size_t length = DecodeUtf8(text, at, &code);
    if (length == 0) {
      out += Escaped("\\x%02x", static_cast<uint8_t>(text[at]));
      at++;
      continue;
    }
    if (code < 0x20 || code == 0x7F) {
      out += Escaped("\\x%02x", code);
    } else if (code >= 0x80 && code <= 0x9F) {
      out += Escaped("\\u%04x", code);
    } else {
      out.append(text, at, length);
    }
    at += length;
  }
  return out;
}
