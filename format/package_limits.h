// The limits of a package, as the extractor holds them and kvpack enforces them when it builds.
#pragma once

#include <stddef.h>
#include <stdint.h>

// An archive entry's name: at most 258 UTF-16 units, so that any name fits below a destination
// of the longest length the destination page accepts. The LZMA SDK counts the terminator in the
// length it reports, which is then at most kEntryNameUnitsWithTerminator.
constexpr size_t kMaxEntryNameUnits = 258;
constexpr size_t kEntryNameUnitsWithTerminator = kMaxEntryNameUnits + 1;

// A package image is a program file: Windows starts none of 4 GiB or more, and a signing tool
// appends its certificate table after kvpack has written the image, so an image may be at most
// 4 GiB less 16 MiB. (The extractor decodes in pieces of fixed size: no block or file size is
// limited by its memory.)
constexpr uint64_t kMaxImageBytes = (uint64_t{4} << 30) - (uint64_t{16} << 20);
