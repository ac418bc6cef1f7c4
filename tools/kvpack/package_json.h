// kvpack's output for scripts: one JSON document that describes a package image (kvpack list
// --json) or also says whether it is intact (kvpack verify --json). Its fields are listed in the
// README ("Output for scripts").
#pragma once

#include <string>

#include "package_check.h"

// The outcome of a check: "intact", "damaged" (with the reason) or "unreadable" (the file could
// not be opened or measured, with the reason).
struct VerifyOutcome {
  std::string outcome;
  std::string reason;
};

// The document for the image at path as far as layout was read (its has* flags). With verify,
// the document ends with the member "verify". The stub's version and settings are read from the
// image's own stub, the runtime library's version from its library (decoded when layout does not
// hold it yet).
std::string PackageJson(const std::string& path, const PackageLayout& layout,
                        const VerifyOutcome* verify);

// An entry's time as ISO 8601 in UTC, to the 100 ns the archive keeps: "2011-04-05T06:07:08Z",
// "2011-04-05T06:07:08.25Z".
std::string FormatIsoTime(uint64_t fileTime);
