// Literal texts for the runtime library's variable store. The store expands "%NAME%" and "#key"
// in every value it gives back, so a text that must come back as it is (a folder the user typed,
// an author's caption) is stored with each '%' and '#' written as a reference to a variable that
// the library defines as that one character.
#pragma once

#include <stddef.h>

#include "format/buffer_sizes.h"

// The variables the runtime library defines as "%" and "#".
constexpr wchar_t kPercentVariable[] = L"KVPERCENT";
constexpr wchar_t kHashVariable[] = L"KVHASH";
// A stored form is at most this many times as long as its text (each '%' becomes "%KVPERCENT%").
constexpr size_t kStoredTextGrowth = sizeof kPercentVariable / sizeof(wchar_t) + 1;
// Units that hold the stored form of any path of a PathBuffer.
constexpr size_t kStoredPathUnits = kPathBufferUnits * kStoredTextGrowth;

// Writes text into out (capacity units) in the form the store gives back as text. With
// keepFolderVariables, references to the folder variables (format/folder_variables.h, any case)
// stay references, which the store replaces by the folders. Returns the number of units the
// stored form has, terminator excluded; out holds it, zero-terminated, only when that number is
// less than capacity, and is the empty text otherwise (capacity at least 1).
size_t EscapeVariableText(const wchar_t* text, bool keepFolderVariables, wchar_t* out,
                          size_t capacity);
