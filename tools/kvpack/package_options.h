// kvpack build's options of the author's controls: the destination shown first and a fixed one,
// the run tasks of the final page, the unattended install; and reading back what a built package
// carries of them, with its version, for "kvpack list".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "format/package_settings.h"
#include "package_check.h"

struct AuthorOptions {
  PackageSettings settings;  // --dest, --fixed-dest, --run, --run-ticked
  bool unattended = false;   // --unattended: the package reads its command line
};

// Recognises the option at argv[i] with the values it takes: --dest TEXT, --fixed-dest,
// --run CAPTION COMMAND, --run-ticked CAPTION COMMAND (two run tasks at most, in the order
// given), --unattended. Returns how many arguments it took, 0 when argv[i] is none of them, -1
// with *error (naming the option and what is wrong) for a value it refuses or one missing.
int ParseAuthorOption(int argc, char** argv, int i, AuthorOptions* options, std::string* error);

// Puts the settings file into the staged runtime folder (staging; byFolded maps its members'
// folded names to their names): written from the options, over one the runtime folder had; or,
// without settings among the options, the runtime folder's own, which must read as kvpack writes
// it. False with *error.
bool StageSettingsFile(const AuthorOptions& options, const std::string& staging,
                       std::map<std::string, std::string>* byFolded, std::string* error);

// Usage lines of the options above, for kvpack's help text.
const char* AuthorOptionsHelp();

// What a built package carries of the author's controls and its version.
struct CarriedSettings {
  PackageSettings settings;  // from the runtime archive's settings file, when it has one
  bool unattended = false;   // the stub's package options
  std::string fileVersion;   // the version record's fixed versions, "A.B.C.D"
  std::string productVersion;
};

// Reads them from the image at path, whose layout ReadPackageImage gave. False with *reason for a
// settings file or a stub that cannot be read.
bool ReadCarriedSettings(const std::string& path, const PackageLayout& layout,
                         CarriedSettings* carried, std::string* reason);
// One line per setting the package carries (none for a package built without any), for list.
std::vector<std::string> DescribeCarriedSettings(const CarriedSettings& carried);
