// The header of a 7z archive that 7zz made, rewritten so that the archive's bytes do not depend on
// the machine and the user that made it: attributes without the Unix mode 7zz adds to them, and,
// when asked, no time later than a given one. The header is then compressed as 7zz compresses it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct HeaderRewrite {
  // Every stored time later than clampTime (100-ns units since 1601-01-01 UTC) becomes clampTime.
  bool clampTimes = false;
  uint64_t clampTime = 0;
};

// Rewrites the archive at path in place. It must be as 7zz writes it with -mhc=off: the start
// header, the packed streams, then a plain (not encoded) header that ends the file. Afterwards
// every stored attribute keeps only its Windows bits (read-only, folder, archive...) and the header
// is LZMA-compressed behind the packed streams. Returns false with a one-line reason for an
// archive of any other shape or a failed write; the file is then unusable.
bool RewriteArchiveHeader(const std::string& path, const HeaderRewrite& rewrite,
                          std::string* error);

// The same on a plain header in memory (from its first byte, the header id): patches the
// attributes and times of its files in place. False with a reason when the header is malformed.
bool PatchPlainHeader(std::vector<uint8_t>* header, const HeaderRewrite& rewrite,
                      std::string* error);
