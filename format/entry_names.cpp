// The entry-name rule over UTF-16 units.
#include "format/entry_names.h"

namespace {

bool IsSeparator(uint16_t c, NameSeparators separators) {
  return c == u'/' || (c == u'\\' && separators == NameSeparators::kSlashOrBackslash);
}

bool IsRefusedCharacter(uint16_t c) {
  switch (c) {
    case u'<': case u'>': case u':': case u'"': case u'|': case u'?': case u'*': case u'\\':
      return true;
    default:
      return false;
  }
}

uint16_t LowerAscii(uint16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<uint16_t>(c - u'A' + u'a') : c;
}

// True when the stem (the component up to its first dot, trailing blanks dropped) is a device
// name; Windows opens the device for "nul" and "nul.txt" alike.
bool IsDeviceName(const uint16_t* component, size_t length) {
  size_t stem = 0;
  while (stem < length && component[stem] != u'.') ++stem;
  while (stem > 0 && component[stem - 1] == u' ') --stem;
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* device : kDevices) {
    size_t i = 0;
    while (i < stem && device[i] != '\0' && LowerAscii(component[i]) == device[i]) ++i;
    if (i == stem && device[i] == '\0') return true;
  }
  if (stem != 4 || component[3] < u'1' || component[3] > u'9') return false;
  uint16_t a = LowerAscii(component[0]), b = LowerAscii(component[1]), c = LowerAscii(component[2]);
  return (a == u'c' && b == u'o' && c == u'm') || (a == u'l' && b == u'p' && c == u't');
}

// The problem of one component, with *at the offending unit's index in it.
EntryNameProblem CheckComponent(const uint16_t* component, size_t length, size_t* at) {
  *at = 0;
  if (length == 0) return kNameEmptyComponent;
  if (component[0] == u'.' && (length == 1 || (length == 2 && component[1] == u'.'))) {
    return kNameDotComponent;
  }
  for (size_t i = 0; i < length; ++i) {
    uint16_t c = component[i];
    EntryNameProblem problem = c < 0x20 || c == 0x7F     ? kNameControlCharacter
                               : IsRefusedCharacter(c) ? kNameRefusedCharacter
                                                       : kNameOk;
    if (problem != kNameOk) {
      *at = i;
      return problem;
    }
  }
  if (component[length - 1] == u'.' || component[length - 1] == u' ') {
    *at = length - 1;
    return kNameTrailingDotOrSpace;
  }
  return IsDeviceName(component, length) ? kNameDeviceName : kNameOk;
}

}  // namespace

EntryNameProblem CheckEntryNameUnits(const uint16_t* name, size_t length, NameSeparators separators,
                                     size_t* at) {
  size_t start = 0;
  for (size_t i = 0;; ++i) {
    if (i < length && !IsSeparator(name[i], separators)) continue;
    size_t offset = 0;
    EntryNameProblem problem = CheckComponent(name + start, i - start, &offset);
    if (problem != kNameOk) {
      if (at != nullptr) *at = start + offset;
      return problem;
    }
    if (i == length) return kNameOk;
    start = i + 1;
  }
}

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(uint16_t), "Windows' wide characters are UTF-16 units");

bool IsSafeEntryName(const wchar_t* name) {
  size_t length = 0;
  while (name[length] != L'\0') ++length;
  return CheckEntryNameUnits(reinterpret_cast<const uint16_t*>(name), length,
                             NameSeparators::kSlashOrBackslash, nullptr) == kNameOk;
}
#endif
