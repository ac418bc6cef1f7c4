// The package-specific texts kvpack writes into its copy of the extractor stub's resources.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

#include "icon_file.h"

// All texts are UTF-8 as given on the command line; empty means "keep the stub's own text".
struct StubTexts {
  std::string title;                // string-table entry 0, the package title
  std::string label;                // string-table entry 5, the wizard label
  std::string description;          // version record: FileDescription
  std::string company;              // CompanyName
  std::string product;              // ProductName
  std::string copyright;            // LegalCopyright
  std::string trademarks;           // LegalTrademarks
  std::string webAddress;           // a web-address string field
  std::string assemblyName;         // manifest: assemblyIdentity name
  std::string assemblyDescription;  // manifest: description
  // The version the author ships, "A.B.C.D": the version record's fixed file (product) version and
  // its FileVersion (ProductVersion) string. The product version defaults to the file version.
  std::string fileVersion;
  std::string productVersion;
  // String-table entry 6: the package options the stub reads before its runtime, space-separated
  // words (KV_OPTION_UNATTENDED). Set by kvpack's build options, not a text option of its own.
  std::string packageOptions;
  // The author's icon (kvpack --icon), in place of the icon group MAINICON; empty keeps the stub's.
  std::vector<IconImage> icon;
};

// Recognises one command-line option of the package texts ("--title" and its kin, the versions)
// with its value. Returns true when name was such an option; *error is set when its value is unusable.
bool ParseStubTextOption(const std::string& name, const std::string& value, StubTexts* texts,
                         std::string* error);

// Usage lines for the options above, for kvpack's help text.
const char* StubTextOptionsHelp();

// Rewrites the resources of a stub image (its bytes up to the image end) with the texts and icon:
// rebuilds the resource section and fixes the PE sizes and directories. Texts the format cannot
// carry are refused with *error; texts the program would cut add a line to *warnings.
bool ApplyStubTexts(std::vector<uint8_t>* stub, const StubTexts& texts,
                    std::vector<std::string>* warnings, std::string* error);

// One setting a package carries in its stub: the name of the kvpack build option that sets it
// (without "--") and its text as the stub holds it (UTF-8; empty when the stub lacks it).
struct StubSetting {
  std::string option;
  std::string value;
};

// Reads back what ApplyStubTexts writes, for every text option in the order of the options'
// help, and the version record's version strings that no option sets ("file-version",
// "product-version"). False with *error when the resources cannot be read.
bool ReadStubTexts(const std::vector<uint8_t>& stub, std::vector<StubSetting>* settings,
                   std::string* error);
