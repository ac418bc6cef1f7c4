// The entry-name rule over UTF-16 units.
#include "format/entry_names.h"

namespace {

// A backslash separates components only under kSlashOrBackslash. Under kSlashOnly it stays inside
// the component, where IsRefusedCharacter refuses it, so "a\b" is reported as
// kNameRefusedCharacter at index 1.
bool IsSeparator(char16_t c, NameSeparators separators) {
  return c == u'/' || (c == u'\\' && separators == NameSeparators::kSlashOrBackslash);
}

bool IsRefusedCharacter(char16_t c) {
  switch (c) {
    case u'<': case u'>': case u':': case u'"': case u'|': case u'?': case u'*': case u'\\':
      return true;
    default:
      return false;
  }
}

char16_t LowerAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// The problem of one component, with *at the offending unit's index in it.
EntryNameProblem CheckComponent(const char16_t* component, size_t length, size_t* at) {
  *at = 0;
  if (length == 0) return kNameEmptyComponent;
  // Only "." and ".." are dot components. "..." passes here but is caught later as
  // kNameTrailingDotOrSpace.
  if (component[0] == u'.' && (length == 1 || (length == 2 && component[1] == u'.'))) {
    return kNameDotComponent;
  }
  for (size_t i = 0; i < length; ++i) {
    char16_t c = component[i];
    EntryNameProblem problem = c < 0x20 || c == 0x7F     ? kNameControlCharacter
                               : IsRefusedCharacter(c) ? kNameRefusedCharacter
                                                       : kNameOk;
    if (problem != kNameOk) {
      *at = i;
      return problem;
    }
  }
  // The length is at least 1 here, because an empty component returned at the top.
  if (component[length - 1] == u'.' || component[length - 1] == u' ') {
    *at = length - 1;
    return kNameTrailingDotOrSpace;
  }
  return IsReservedDeviceName(component, length) ? kNameDeviceName : kNameOk;
}

}  // namespace

EntryNameProblem CheckEntryNameUnits(const char16_t* name, size_t length, NameSeparators separators,
                                     size_t* at) {
  size_t start = 0;
  // The loop runs until i equals length, so the last component is checked after the final unit. An
  // empty name therefore yields kNameEmptyComponent at 0, and "a/" yields it at index 2.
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

bool IsSafeEntryName(const char16_t* name) {
  size_t length = 0;
  while (name[length] != u'\0') ++length;
  return CheckEntryNameUnits(name, length, NameSeparators::kSlashOrBackslash, nullptr) == kNameOk;
}

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

bool IsSafeEntryName(const wchar_t* name) {
  return IsSafeEntryName(reinterpret_cast<const char16_t*>(name));
}
#endif

// The stem stops at the first dot and drops trailing blanks, so "NUL .txt" has the stem "NUL" and
// is reserved.
bool IsReservedDeviceName(const char16_t* component, size_t length) {
  size_t stem = 0;
  while (stem < length && component[stem] != u'.') ++stem;
  while (stem > 0 && component[stem - 1] == u' ') --stem;
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* device : kDevices) {
    size_t i = 0;
    while (i < stem && device[i] != '\0' && LowerAscii(component[i]) == device[i]) ++i;
    // Both the stem and the device name must be used up. "con" matches, while "cons" and "co" do
    // not.
    if (i == stem && device[i] == '\0') return true;
  }
  // COM and LPT names need a stem of exactly 4 units, the fourth a digit. "lpt1.log" has the stem
  // "lpt1" and is reserved; "com10" has a stem of 5 and is not.
  if (stem != 4) return false;
  char16_t digit = component[3];
  if (!((digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' ||
        digit == u'\u00B3')) {
    return false;
  }
  char16_t a = LowerAscii(component[0]), b = LowerAscii(component[1]), c = LowerAscii(component[2]);
  return (a == u'c' && b == u'o' && c == u'm') || (a == u'l' && b == u'p' && c == u't');
}
