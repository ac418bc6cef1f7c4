// The LZMA encoder kvpack compresses the 7z headers it rewrites with: the LZMA SDK's encoder,
// single-threaded, behind one call. Built for the host only (the extractor decodes, never encodes).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

// The 5 coder property bytes an LZMA stream is decoded with (lc/lp/pb and the dictionary size).
constexpr size_t kLzmaPropertyBytes = 5;

// Compresses size bytes at data at level 9 with a dictionary of dictionaryBytes into *packed, its
// property bytes into props. 0, or the SDK's result code when it fails (*packed is then empty).
int LzmaCompress(const uint8_t* data, size_t size, uint32_t dictionaryBytes,
                 std::vector<uint8_t>* packed, uint8_t props[kLzmaPropertyBytes]);
