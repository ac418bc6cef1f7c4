// Literal texts for the runtime library's variable store.
#include "common/variable_text.h"

#include "format/folder_variables.h"

namespace {

bool IsNameUnit(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
         c == L'_';
}

// The length of a folder variable's reference ("%APPDATA%") at text, or 0.
size_t FolderReferenceAt(const wchar_t* text) {
  size_t end = 1;
  while (IsNameUnit(text[end])) ++end;
  if (end == 1 || text[end] != L'%' || !IsFolderVariableName(text + 1, end - 1)) return 0;
  return end + 1;
}

// Appends units[0..count) at out[*length], as far as capacity allows; *length counts them all.
void Put(const wchar_t* units, size_t count, wchar_t* out, size_t capacity, size_t* length) {
  for (size_t i = 0; i < count; ++i, ++*length) {
    if (*length + 1 < capacity) out[*length] = units[i];
  }
}

// Appends the reference "%name%".
template <size_t N>
void PutReference(const wchar_t (&name)[N], wchar_t* out, size_t capacity, size_t* length) {
  Put(L"%", 1, out, capacity, length);
  Put(name, N - 1, out, capacity, length);
  Put(L"%", 1, out, capacity, length);
}

}  // namespace

size_t EscapeVariableText(const wchar_t* text, bool keepFolderVariables, wchar_t* out,
                          size_t capacity) {
  size_t length = 0;
  for (const wchar_t* p = text; *p != L'\0';) {
    size_t reference = keepFolderVariables && *p == L'%' ? FolderReferenceAt(p) : 0;
    if (reference != 0) {
      Put(p, reference, out, capacity, &length);
      p += reference;
      continue;
    }
    if (*p == L'%') {
      PutReference(kPercentVariable, out, capacity, &length);
    } else if (*p == L'#') {
      PutReference(kHashVariable, out, capacity, &length);
    } else {
      Put(p, 1, out, capacity, &length);
    }
    ++p;
  }
  out[length < capacity ? length : 0] = L'\0';
  return length;
}
