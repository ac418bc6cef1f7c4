// The folder variables an author's texts may refer to ("%LOCALAPPDATA%"), which the runtime
// library defines from the system's folders. Portable, and free of the C++ library, so that the
// stub can use it.
#pragma once

#include <stddef.h>

// Their names, upper case; the variable store matches names in any case.
extern const char* const kFolderVariables[];
extern const size_t kFolderVariableCount;

// Whether name[0..length) is one of them, in any case.
bool IsFolderVariableName(const char* name, size_t length);
bool IsFolderVariableName(const char16_t* name, size_t length);
bool IsFolderVariableName(const wchar_t* name, size_t length);
