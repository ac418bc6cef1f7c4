// Zero-terminated UTF-16 texts in fixed buffers.
#include "common/text_buffer.h"

#include <wchar.h>

// Stops one unit short of capacity so the terminator always fits; dest must already hold a
// terminated text shorter than capacity. True only when every unit of src was copied.
bool AppendText(wchar_t* dest, size_t capacity, const wchar_t* src) {
  size_t length = wcslen(dest);
  while (*src != L'\0' && length + 1 < capacity) dest[length++] = *src++;
  dest[length] = L'\0';
  return *src == L'\0';
}

bool CopyText(wchar_t* dest, size_t capacity, const wchar_t* src) {
  // Emptying dest first makes the append start at unit 0.
  dest[0] = L'\0';
  return AppendText(dest, capacity, src);
}

wchar_t AsciiLower(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool StartsWithNoCase(const wchar_t* text, const wchar_t* prefix) {
  for (; *prefix != L'\0'; ++text, ++prefix) {
    if (AsciiLower(*text) != AsciiLower(*prefix)) return false;
  }
  return true;
}

void FormatHexDigits(uint32_t value, wchar_t out[8]) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  // Shifts 28, 24, ..., 0 take nibbles from the most significant down: 0x2F gives 0000002F.
  for (int i = 0; i < 8; ++i) out[i] = kDigits[(value >> (28 - 4 * i)) & 0xF];
}

bool AppendHex(wchar_t* dest, size_t capacity, uint32_t value) {
  wchar_t digits[9];
  size_t count = 0;
  // The do-while yields "0" for value 0.
  do {
    digits[count++] = L"0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  wchar_t text[9];
  // Digits were gathered least significant first; reversing turns 0x2F's "f2" into "2f".
  for (size_t i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  text[count] = L'\0';
  return AppendText(dest, capacity, text);
}
