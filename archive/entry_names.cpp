// Which archive entry names the payload extraction accepts.
#include "archive/entry_names.h"

#include <stddef.h>

namespace {

// The rule over the units of a name, for wchar_t (UTF-16 on Windows) and char16_t alike.
template <typename Unit>
bool IsSeparator(Unit c) { return c == '/' || c == '\\'; }

template <typename Unit>
bool IsRefusedCharacter(Unit c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case '<': case '>': case ':': case '"': case '|': case '?': case '*':
      return true;
    default:
      return false;
  }
}

template <typename Unit>
Unit LowerAscii(Unit c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Unit>(c - 'A' + 'a') : c;
}

// True when the stem (the component up to its first dot, trailing blanks dropped) is a device
// name; Windows opens the device for "nul" and "nul.txt" alike. The ports COM and LPT with a
// digit 0 to 9 or a superscript 1 to 3: Windows' naming rules list COM0 and LPT0 as reserved
// too, and a package must install on every version that reserves a name.
template <typename Unit>
bool IsDeviceName(const Unit* component, size_t length) {
  size_t stem = 0;
  while (stem < length && component[stem] != '.') ++stem;
  while (stem > 0 && component[stem - 1] == ' ') --stem;
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* device : kDevices) {
    size_t i = 0;
    while (i < stem && device[i] != '\0' && LowerAscii(component[i]) == static_cast<Unit>(device[i])) ++i;
    if (i == stem && device[i] == '\0') return true;
  }
  if (stem != 4) return false;
  Unit d = component[3];
  if (!((d >= '0' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3)) return false;
  Unit a = LowerAscii(component[0]), b = LowerAscii(component[1]), c = LowerAscii(component[2]);
  return (a == 'c' && b == 'o' && c == 'm') || (a == 'l' && b == 'p' && c == 't');
}

template <typename Unit>
bool IsSafeComponent(const Unit* component, size_t length) {
  if (length == 0) return false;
  for (size_t i = 0; i < length; ++i) {
    if (IsRefusedCharacter(component[i])) return false;
  }
  // Covers "." and ".." as well.
  Unit last = component[length - 1];
  if (last == '.' || last == ' ') return false;
  return !IsDeviceName(component, length);
}

template <typename Unit>
bool IsSafeName(const Unit* name) {
  const Unit* start = name;
  for (const Unit* p = name;; ++p) {
    if (*p != 0 && !IsSeparator(*p)) continue;
    if (!IsSafeComponent(start, static_cast<size_t>(p - start))) return false;
    if (*p == 0) return true;
    start = p + 1;
  }
}

}  // namespace

bool IsSafeEntryName(const wchar_t* name) { return IsSafeName(name); }

bool IsSafeEntryName(const char16_t* name) { return IsSafeName(name); }
