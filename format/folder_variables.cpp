// The folder variables' names.
#include "format/folder_variables.h"

const char* const kFolderVariables[] = {
    "MYDOCDIR", "LOCALAPPDATA", "APPDATA", "DESKTOPDIR", "USERPROFILE", "USERPROGRAMS",
};
const size_t kFolderVariableCount = sizeof kFolderVariables / sizeof kFolderVariables[0];

namespace {

// ASCII lower-case letters are raised to upper case before comparing with the upper-case names.
// The name must end exactly where the known name ends, so "appdata" with length 7 matches
// "APPDATA", but "app" with length 3 fails because known[3] is not the terminator.
template <typename Char>
bool IsFolderName(const Char* name, size_t length) {
  for (size_t v = 0; v < kFolderVariableCount; ++v) {
    const char* known = kFolderVariables[v];
    size_t i = 0;
    for (; i < length && known[i] != '\0'; ++i) {
      char32_t c = static_cast<char32_t>(name[i]);
      if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
      if (c != static_cast<char32_t>(known[i])) break;
    }
    if (i == length && known[i] == '\0') return true;
  }
  return false;
}

}  // namespace

bool IsFolderVariableName(const char* name, size_t length) {
  return IsFolderName(name, length);
}

bool IsFolderVariableName(const char16_t* name, size_t length) {
  return IsFolderName(name, length);
}

bool IsFolderVariableName(const wchar_t* name, size_t length) {
  return IsFolderName(name, length);
}
