// Rules for the names a package can carry: entry paths relative to the payload folder, with '/'
// between components, as the extractor on Windows will create them.
#pragma once

#include <stddef.h>
#include <string>

#include "format/package_limits.h"
#include "format/utf_text.h"

// Checks one relative entry path ("docs/readme.txt") by the extractor's entry-name rule, with '/'
// alone as the separator, and its length. Returns true when Windows can create it below any
// folder; otherwise *reason says why (invalid UTF-8, too long, a character Windows refuses, a
// trailing dot or space, a reserved device name, an empty component).
bool CheckEntryName(const std::string& path, std::string* reason);

// The key under which two names are the same file on Windows (see WindowsNameKey: simple case
// folding and NTFS's upper-casing joined; ASCII letters as lower case). Invalid UTF-8 has its
// ASCII letters folded only.
std::string FoldNameCase(const std::string& name);

// Case-insensitive name order, with the byte order as tie-break so the order is total.
bool NameLessIgnoringCase(const std::string& a, const std::string& b);
