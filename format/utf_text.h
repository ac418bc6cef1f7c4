// UTF-8 and UTF-16 texts, converted and validated in one place. Portable.
#pragma once

#include <stddef.h>

#include <string>

// UTF-8 to UTF-16; false (out undefined) for text that is not valid UTF-8: overlong forms,
// surrogates, code points above U+10FFFF, cut sequences.
bool Utf8ToUtf16(const std::string& in, std::u16string* out);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& in);
// The number of UTF-16 units of a UTF-8 text; false for text that is not valid UTF-8.
bool CountUtf16Units(const std::string& utf8, size_t* units);
