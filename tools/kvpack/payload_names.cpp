// Name rules for package entries.
#include "payload_names.h"

#include <stdint.h>
#include <string.h>

#include "name_case.h"

static bool IsReservedDevice(const std::string& component) {
  std::u16string units;
  return Utf8ToUtf16(component, &units) && IsReservedDeviceName(units.data(), units.size());
}

static bool CheckComponent(const std::string& component, std::string* reason) {
  if (component.empty()) {
    *reason = "has an empty path component";
    return false;
  }
  if (component == "." || component == "..") {
    *reason = "has a \".\" or \"..\" component";
    return false;
  }
  for (unsigned char c : component) {
    if (c < 0x20 || c == 0x7F) {
      *reason = "holds a control character, which Windows does not allow in names";
      return false;
    }
    if (strchr("<>:\"|?*\\", c) != nullptr) {
      *reason = std::string("holds the character '") + static_cast<char>(c) +
                "', which Windows does not allow in names";
      return false;
    }
  }
  char last = component.back();
  if (last == '.' || last == ' ') {
    *reason = "ends a name with a dot or a space, which Windows drops";
    return false;
  }
  if (IsReservedDevice(component)) {
    *reason = "uses the reserved device name \"" + component + "\"";
    return false;
  }
  return true;
}

bool CheckEntryName(const std::string& path, std::string* reason) {
  size_t units = 0;
  if (!CountUtf16Units(path, &units)) {
    *reason = "is not valid UTF-8";
    return false;
  }
  if (units > kMaxEntryNameUnits) {
    *reason = "is " + std::to_string(units) + " characters long; the package carries names of at most " +
              std::to_string(kMaxEntryNameUnits);
    return false;
  }
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    std::string component = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!CheckComponent(component, reason)) return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

std::string FoldNameCase(const std::string& name) {
  std::string folded = name;
  bool ascii = true;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  std::u16string units;
  if (ascii || !Utf8ToUtf16(name, &units)) return folded;
  return Utf16ToUtf8(WindowsNameKey(units));
}

bool NameLessIgnoringCase(const std::string& a, const std::string& b) {
  std::string fa = FoldNameCase(a);
  std::string fb = FoldNameCase(b);
  if (fa != fb) return fa < fb;
  return a < b;
}
