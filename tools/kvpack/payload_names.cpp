// Name rules for package entries.
#include "payload_names.h"

#include <stdint.h>

#include "format/entry_names.h"
#include "format/name_case.h"

namespace {

// The component of name16 that holds unit at, in UTF-8.
std::string ComponentAt(const std::u16string& name16, size_t at) {
  // Searching back and forward from at finds the slashes around the component; for "a/con/b" with
  // at 3, begin is 2 and end is 5, giving "con".
  size_t begin = name16.rfind(u'/', at);
  begin = begin == std::u16string::npos ? 0 : begin + 1;
  size_t end = name16.find(u'/', at);
  return Utf16ToUtf8(name16.substr(begin, end == std::u16string::npos ? end : end - begin));
}

// kvpack's words for a problem of the entry-name rule found at unit at of name16.
std::string ProblemText(EntryNameProblem problem, const std::u16string& name16, size_t at) {
  switch (problem) {
    case kNameEmptyComponent:
      return "has an empty path component";
    case kNameDotComponent:
      return "has a \".\" or \"..\" component";
    case kNameControlCharacter:
      return "holds a control character, which Windows does not allow in names";
    case kNameRefusedCharacter:
      return std::string("holds the character '") + static_cast<char>(name16[at]) +
             "', which Windows does not allow in names";
    case kNameTrailingDotOrSpace:
      return "ends a name with a dot or a space, which Windows drops";
    case kNameDeviceName:
      return "uses the reserved device name \"" + ComponentAt(name16, at) + "\"";
    // CheckEntryName returns before it gets here with kNameOk.
    case kNameOk:
      break;
  }
  return std::string();
}

}  // namespace

bool CheckEntryName(const std::string& path, std::string* reason) {
  std::u16string name16;
  if (!Utf8ToUtf16(path, &name16)) {
    *reason = "is not valid UTF-8";
    return false;
  }
  // The limit counts UTF-16 units, not UTF-8 bytes: "é" takes two bytes but one unit.
  if (name16.size() > kMaxEntryNameUnits) {
    *reason = "is " + std::to_string(name16.size()) +
              " characters long; the package carries names of at most " +
              std::to_string(kMaxEntryNameUnits);
    return false;
  }
  size_t at = 0;
  // at receives the index of the offending unit, which ProblemText uses to quote the character or
  // the device name.
  EntryNameProblem problem =
      CheckEntryNameUnits(name16.data(), name16.size(), NameSeparators::kSlashOnly, &at);
  if (problem == kNameOk) return true;
  *reason = ProblemText(problem, name16, at);
  return false;
}

std::string FoldNameCase(const std::string& name) {
  std::string folded = name;
  bool ascii = true;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A byte of 0x80 or above marks a non-ASCII name, which needs the full Windows fold.
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  std::u16string units;
  // Pure ASCII, or invalid UTF-8, keeps the copy with only its ASCII letters lowered.
  if (ascii || !Utf8ToUtf16(name, &units)) return folded;
  return Utf16ToUtf8(WindowsNameKey(units));
}

bool NameLessIgnoringCase(const std::string& a, const std::string& b) {
  std::string fa = FoldNameCase(a);
  std::string fb = FoldNameCase(b);
  // Equal folds fall back to byte order, so "README" sorts before "Readme" ('E' is 0x45, 'e' is
  // 0x65), and distinct names never compare equal.
  if (fa != fb) return fa < fb;
  return a < b;
}
