// Zero-terminated UTF-16 texts in fixed buffers: copies and appends that never write past the
// buffer and tell whether the whole text fit.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Copies src into dest (capacity units, at least 1). True when all of it fit; otherwise dest
// holds as much of it as fits, zero-terminated.
bool CopyText(wchar_t* dest, size_t capacity, const wchar_t* src);
// Appends src to the text in dest (capacity units), with the same result and cut as CopyText.
bool AppendText(wchar_t* dest, size_t capacity, const wchar_t* src);

// The ASCII letter c in lower case; any other unit as it is.
wchar_t AsciiLower(wchar_t c);
// Whether text begins with prefix, ASCII letters compared without regard to case.
bool StartsWithNoCase(const wchar_t* text, const wchar_t* prefix);

// The 8 upper-case hexadecimal digits of value, written into out without a terminator: the
// fixed-width numbers of the names the extractor makes.
void FormatHexDigits(uint32_t value, wchar_t out[8]);
// Appends value in lower-case hexadecimal without leading zeros, as CopyText appends.
bool AppendHex(wchar_t* dest, size_t capacity, uint32_t value);
