// The limits of a package, as the extractor holds them and kvpack enforces them when it builds.
#pragma once

#include <stddef.h>
#include <stdint.h>

// An archive entry's name: at most 258 UTF-16 units, so that any name fits below a destination
// of the longest length the destination page accepts. The LZMA SDK counts the terminator in the
// length it reports, which is then at most kEntryNameUnitsWithTerminator.
constexpr size_t kMaxEntryNameUnits = 258;
constexpr size_t kEntryNameUnitsWithTerminator = kMaxEntryNameUnits + 1;

// The extractor decodes a whole solid block into one allocation before it writes its files, inside
// a 32-bit process whose 2 GiB of address space is shared with its modules, heaps and the decoder:
// a block may unpack to at most 1 GiB, which leaves room for those, and so a single file may be
// at most that large.
constexpr uint64_t kMaxBlockBytes = uint64_t{1} << 30;
constexpr uint64_t kMaxPayloadFileBytes = kMaxBlockBytes;
