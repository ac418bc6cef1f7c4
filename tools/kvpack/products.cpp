// Finding the stubs and runtime folders, and reading the versions they carry.
#include "products.h"

#include <sys/stat.h>

#include "file_util.h"
#include "kv_version.h"
#include "pe_image.h"
#include "pe_resources.h"
#include "seven_zip.h"

namespace {

constexpr const char* kStubName = "kvsfx.exe";
constexpr const char* kRuntimeFolderName = "runtime";
constexpr const char* kLibraryName = "ZUDada.dll";

// stat follows links, so a link to a regular file counts as a file and a link to a folder counts
// as a folder.
bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "0.1.0 (LZMA SDK 26.02)" from a product's KVINFO, or why there is none (*found false then).
std::string DescribeProduct(const std::string& path, bool* found) {
  std::vector<uint8_t> bytes;
  std::string error;
  *found = false;
  // A read failure returns the read's own message as the description, with *found left false.
  if (!ReadFileBytes(path, &bytes, &error)) return error;
  std::map<std::string, std::string> info = ReadProductInfo(bytes);
  auto version = info.find("version");
  if (version == info.end()) return path + " (carries no version: not a product of this project)";
  *found = true;
  std::string text = path + " " + version->second;
  auto sdk = info.find("lzma-sdk");
  // With version "0.1.0" and lzma-sdk "26.02" the text is the path, then "0.1.0 (LZMA SDK 26.02)";
  // without lzma-sdk only the version follows the path.
  if (sdk != info.end()) text += " (LZMA SDK " + sdk->second + ")";
  return text;
}

// 7zz's version from the first line it prints when started without arguments.
std::string SevenZipVersion() {
  std::string program = FindOnPath("7zz");
  // VersionReport compares against this exact text to mark the report incomplete; any other
  // failure below returns just the program's path and still counts as found.
  if (program.empty()) return "not found on PATH";
  ScratchDir scratch;
  std::string error;
  std::vector<uint8_t> output;
  if (!scratch.Create(&error)) return program;
  std::string log = JoinPath(scratch.path(), "7zz.log");
  if (!RunProgram({program}, scratch.path(), log, nullptr, &error) ||
      !ReadFileBytes(log, &output, &error)) {
    return program;
  }
  std::string text(output.begin(), output.end());
  const std::string kBanner = "7-Zip (z) ";
  size_t at = text.find(kBanner);
  if (at == std::string::npos) return program;
  at += kBanner.size();
  // The version runs from the banner's end to the next space; with no space, find gives npos and
  // substr keeps the rest of the output.
  return program + " " + text.substr(at, text.find(' ', at) - at);
}

}  // namespace

// The first folder is the program's own (its x64 subfolder for x64), the second lies under the
// parent of the program's folder: for "/opt/kv/bin" and x86 that is "/opt/kv/lib/kvsfx/x86".
std::vector<std::string> ProductFolders(uint16_t machine) {
  std::string here = ProgramDir();  // resolved: no links, no "..", no trailing slash
  size_t slash = here.rfind('/');
  std::string up = slash == std::string::npos || slash == 0 ? "/" : here.substr(0, slash);
  bool x64 = machine == kPeMachineX64;
  return {x64 ? JoinPath(here, "x64") : here,
          JoinPath(up, x64 ? "lib/kvsfx/x64" : "lib/kvsfx/x86")};
}

// The stub and the runtime folder are each taken from the first folder holding them, so they can
// come from different folders; searched names every folder for the not-found message.
ProductPaths FindProducts(uint16_t machine) {
  ProductPaths paths;
  for (const std::string& folder : ProductFolders(machine)) {
    std::string stub = JoinPath(folder, kStubName);
    std::string runtime = JoinPath(folder, kRuntimeFolderName);
    if (paths.stub.empty() && IsFile(stub)) paths.stub = stub;
    if (paths.runtimeDir.empty() && IsFolder(runtime)) paths.runtimeDir = runtime;
    paths.searched += (paths.searched.empty() ? "" : ", ") + folder;
  }
  return paths;
}

// Only resources whose type is the name KVINFO count. Each line is split at its first '=', lines
// without one are skipped, and a later key overwrites an earlier one; a damaged resource tree
// gives an empty map.
std::map<std::string, std::string> ReadProductInfo(const std::vector<uint8_t>& pe) {
  std::map<std::string, std::string> info;
  std::vector<ResourceLeaf> leaves;
  std::string error;
  if (!ReadResources(pe, &leaves, &error)) return info;
  for (const ResourceLeaf& leaf : leaves) {
    if (!leaf.type.isName || leaf.type.name != u"KVINFO") continue;
    std::string text(leaf.data.begin(), leaf.data.end());
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      size_t equals = line.find('=');
      if (equals != std::string::npos) info[line.substr(0, equals)] = line.substr(equals + 1);
      start = end + 1;
    }
  }
  return info;
}

std::string KvpackVersionLine() {
  return std::string("kvpack ") + KV_VERSION + " (LZMA SDK " + KV_LZMA_SDK_VERSION + ")";
}

// *complete stays true only when the stub and the runtime library carry a version for both x86 and
// x64, and 7zz is found on PATH.
std::string VersionReport(bool* complete) {
  std::string report = KvpackVersionLine() + "\n";
  *complete = true;
  for (uint16_t machine : {kPeMachineX86, kPeMachineX64}) {
    ProductPaths paths = FindProducts(machine);
    std::string arch = MachineName(machine);
    std::string notFound = "not found (looked in " + paths.searched + ")";
    bool found = false;
    report += arch + " stub:    " + (paths.stub.empty() ? notFound : DescribeProduct(paths.stub, &found)) + "\n";
    *complete = *complete && found;
    // The library is looked for inside the runtime folder found for this machine.
    std::string library = JoinPath(paths.runtimeDir, kLibraryName);
    found = false;
    report += arch + " library: " +
              (paths.runtimeDir.empty() ? notFound : DescribeProduct(library, &found)) + "\n";
    *complete = *complete && found;
  }
  std::string sevenZip = SevenZipVersion();
  if (sevenZip == "not found on PATH") *complete = false;
  report += "7zz:         " + sevenZip + "\n";
  return report;
}
