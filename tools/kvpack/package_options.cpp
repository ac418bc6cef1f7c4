// The author's controls: kvpack's options, and what a built package carries of them.
#include "package_options.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "archive/archive_reader.h"
#include "archive/entry_cursor.h"
#include "format/byte_order.h"
#include "format/resource_ids.h"
#include "file_util.h"
#include "payload_names.h"
#include "pe_resources.h"

namespace {

constexpr uint16_t kStringLanguage = IDS_LANGUAGE;
constexpr size_t kOptionsEntry = 6;  // the stub's package options
// A settings file is a few lines; anything larger is no file kvpack wrote.
constexpr uint64_t kMaxSettingsBytes = 1 << 20;

// The value of argv[i + 1 + k], or null when the command line ends before it.
const char* ValueAt(int argc, char** argv, int i, int k) {
  // With i 3 and k 1 this reads argv[5], but only when argc is above 5.
  return i + 1 + k < argc ? argv[i + 1 + k] : nullptr;
}

// Returns how many values after the option it takes (always 2), or -1 with *error set. The task
// limit, the caption and the command are all checked before taskCount grows, so a refused task
// leaves settings unchanged.
int AddRunTask(int argc, char** argv, int i, bool ticked, AuthorOptions* options,
               std::string* error) {
  std::string name = argv[i];
  const char* caption = ValueAt(argc, argv, i, 0);
  const char* command = ValueAt(argc, argv, i, 1);
  if (caption == nullptr || command == nullptr) {
    *error = name + " needs a caption and a command";
    return -1;
  }
  PackageSettings& settings = options->settings;
  // The limit counts --run and --run-ticked together, since both fill the same tasks array.
  if (settings.taskCount == kMaxRunTasks) {
    *error = name + ": a package has at most " + std::to_string(kMaxRunTasks) +
             " run tasks (--run and --run-ticked together)";
    return -1;
  }
  RunTask task;
  std::string reason;
  if (!CheckRunCaption(caption, &reason)) {
    *error = name + " \"" + caption + "\": " + reason;
    return -1;
  }
  if (!SplitRunCommand(command, &task.program, &task.arguments, &reason)) {
    *error = name + " \"" + caption + "\": " + reason;
    return -1;
  }
  task.caption = caption;
  task.ticked = ticked;
  settings.tasks[settings.taskCount++] = task;
  return 2;
}

// The first 16-bit id leaf of a type, or null.
ResourceLeaf* FirstOfType(std::vector<ResourceLeaf>* leaves, uint16_t type) {
  // Leaves whose type is a name are skipped, even if they would match, so only a numeric type id
  // can match.
  for (ResourceLeaf& leaf : *leaves) {
    if (!leaf.type.isName && leaf.type.id == type) return &leaf;
  }
  return nullptr;
}

std::string VersionText(uint32_t high, uint32_t low) {
  return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
         std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF);
}

// The stub's package options and versions from its resources.
bool ReadStubSettings(const std::string& path, uint32_t imageEnd, CarriedSettings* carried,
                      std::string* reason) {
  // Reads the file from offset 0 through imageEnd; a short read or a file that cannot be opened
  // fails with the same message.
  std::vector<uint8_t> stub(imageEnd);
  FILE* file = fopen(path.c_str(), "rb");
  bool read = file != nullptr && fread(stub.data(), 1, stub.size(), file) == stub.size();
  if (file != nullptr) fclose(file);
  if (!read) {
    *reason = "cannot read the stub of " + path;
    return false;
  }
  std::vector<ResourceLeaf> leaves;
  if (!ReadResources(stub, &leaves, reason)) {
    *reason = "the stub's resources: " + *reason;
    return false;
  }
  // If the string block is missing or cannot be decoded, unattended keeps the false that
  // ReadCarriedSettings reset it to.
  ResourceLeaf* block = FindResource(&leaves, IdKey(kRtString), IdKey(IDS_BLOCK_ID), kStringLanguage);
  std::u16string entries[16];
  if (block != nullptr && DecodeStringBlock(block->data, entries)) {
    // Spaces are added at both ends so the option matches only as a whole space-separated word,
    // and a longer option that merely contains its text does not count.
    std::string options = " " + Utf16ToUtf8(entries[kOptionsEntry]) + " ";
    carried->unattended = options.find(" " KV_OPTION_UNATTENDED " ") != std::string::npos;
  }
  ResourceLeaf* version = FirstOfType(&leaves, kRtVersion);
  VersionNode root;
  std::string ignored;
  // A version resource that is missing, cannot be decoded, is shorter than 24 bytes or has an
  // unexpected first word leaves both version strings empty and does not fail the read.
  if (version != nullptr && DecodeVersionNode(version->data, &root, &ignored) &&
      root.binary.size() >= 24 && LoadLe32(root.binary.data()) == 0xFEEF04BD) {
    const uint8_t* info = root.binary.data();
    carried->fileVersion = VersionText(LoadLe32(info + 8), LoadLe32(info + 12));
    carried->productVersion = VersionText(LoadLe32(info + 16), LoadLe32(info + 20));
  }
  return true;
}

// The settings file's bytes from the runtime archive; false with *reason when it cannot be
// decoded. *found tells whether the archive has one.
bool ReadSettingsMember(const std::string& path, const PackageLayout& layout, bool* found,
                        std::string* bytes, std::string* reason) {
  *found = false;
  // The position in layout.runtime is used as the archive's entry index in BeginEntry. This holds
  // because ReadEntries appends one ArchiveEntry per archive index, folders included, in index
  // order.
  uint32_t index = 0;
  for (; index < layout.runtime.size(); ++index) {
    const ArchiveEntry& entry = layout.runtime[index];
    if (!entry.isDir && FoldNameCase(entry.name) == kSettingsFileName) break;
  }
  // Having no settings file is no error: the function returns true with *found false.
  if (index == layout.runtime.size()) return true;
  *found = true;
  // The size the archive declares is checked before the buffer is allocated, so a damaged size
  // cannot force a huge allocation.
  if (layout.runtime[index].size > kMaxSettingsBytes) {
    *reason = std::string(kSettingsFileName) + " is too large for a settings file";
    return false;
  }
  ArchiveReader reader;
  SetUpArchiveReader(&reader);
  EntryCursor cursor;
  SetUpEntryCursor(&cursor, &reader);
  std::string openError;
  // An open failure is folded into kArchiveReadError, and its text is dropped; the caller sees
  // only the generic "cannot be decoded" reason.
  int res = OpenImageReader(path, &reader, &openError) ? kArchiveOk : kArchiveReadError;
  if (res == kArchiveOk) res = OpenArchiveAt(&reader, layout.runtimeOffset);
  uint64_t left = 0;
  if (res == kArchiveOk) res = BeginEntry(&cursor, index, &left);
  // If BeginEntry failed, left stays 0, the buffer is empty and the loop never runs; the failure
  // is then reported through res.
  bytes->assign(static_cast<size_t>(left), '\0');
  size_t at = 0;
  while (res == kArchiveOk && at < bytes->size()) {
    size_t got = 0;
    uint8_t* out = reinterpret_cast<uint8_t*>(&(*bytes)[at]);
    res = ReadEntryBytes(&cursor, out, bytes->size() - at, &got);
    // A read that yields no bytes ends the loop so it cannot spin forever; the check that at
    // equals the buffer size then reports the short entry.
    if (got == 0) break;
    at += got;
  }
  // The cursor is closed before the reader it was set up over.
  CloseEntryCursor(&cursor);
  CloseArchiveReader(&reader);
  if (res != kArchiveOk || at != bytes->size()) {
    *reason = std::string(kSettingsFileName) + " cannot be decoded";
    return false;
  }
  return true;
}

}  // namespace

// Returns how many argv items the option used: 0 for an option that is not the author's, -1 for an
// error, 1 for a flag, 2 for --dest TEXT and 3 for --run CAPTION COMMAND.
int ParseAuthorOption(int argc, char** argv, int i, AuthorOptions* options, std::string* error) {
  std::string name = argv[i];
  if (name == "--fixed-dest") {
    options->settings.fixedDestination = true;
    return 1;
  }
  if (name == "--unattended") {
    options->unattended = true;
    return 1;
  }
  if (name == "--run" || name == "--run-ticked") {
    int taken = AddRunTask(argc, argv, i, name == "--run-ticked", options, error);
    return taken < 0 ? -1 : 1 + taken;
  }
  // Any name other than --dest falls through as 0, so the caller can try its own options on it.
  if (name != "--dest") return 0;
  const char* text = ValueAt(argc, argv, i, 0);
  std::string reason;
  if (text == nullptr) {
    *error = "--dest needs a folder";
    return -1;
  }
  if (!CheckDestinationText(text, &reason)) {
    *error = "--dest \"" + std::string(text) + "\": " + reason;
    return -1;
  }
  options->settings.destination = text;
  return 2;
}

bool StageSettingsFile(const AuthorOptions& options, const std::string& staging,
                       std::map<std::string, std::string>* byFolded, std::string* error) {
  // byFolded maps case-folded names to the names staged in the runtime folder, so a settings file
  // spelled in any case is found.
  auto old = byFolded->find(FoldNameCase(kSettingsFileName));
  // Without author settings, a settings file the author placed in the runtime folder is kept, but
  // only if it parses and passes CheckPackageSettings as one kvpack writes.
  if (!HasPackageSettings(options.settings)) {
    if (old == byFolded->end()) return true;
    std::vector<uint8_t> bytes;
    PackageSettings carried;
    std::string reason;
    if (!ReadFileBytes(JoinPath(staging, old->second), &bytes, error)) return false;
    if (!ReadSettingsFile(std::string(bytes.begin(), bytes.end()), &carried, &reason) ||
        !CheckPackageSettings(carried, &reason)) {
      *error = "the runtime folder's " + old->second + " is no settings file kvpack writes: " +
               reason;
      return false;
    }
    return true;
  }
  // The old entry is removed first because emplace never overwrites a key. Without the erase, the
  // old spelling would stay mapped even though the file was replaced.
  if (old != byFolded->end()) {
    unlink(JoinPath(staging, old->second).c_str());
    byFolded->erase(old);
  }
  std::string path = JoinPath(staging, kSettingsFileName);
  std::string text = FormatSettingsFile(options.settings);
  FileDescriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  int res = fd.IsValid() ? WriteAllToFd(fd.Get(), text.data(), text.size()) : errno;
  // Errors on close count as well, so a write that fails only when the file is closed is still
  // reported.
  if (res == 0) res = CloseWritten(&fd);
  if (res != 0) {
    *error = "cannot write " + path + ": " + strerror(res);
    return false;
  }
  byFolded->emplace(FoldNameCase(kSettingsFileName), kSettingsFileName);
  return true;
}

const char* AuthorOptionsHelp() {
  return "The author's controls (texts literal but for the folder variables %MYDOCDIR%,\n"
         "%LOCALAPPDATA%, %APPDATA%, %DESKTOPDIR%, %USERPROFILE%, %USERPROGRAMS%):\n"
         "  --dest TEXT                 the destination shown first: a full path, or a folder\n"
         "                              variable and a path below it (default: %MYDOCDIR%)\n"
         "  --fixed-dest                the destination is shown and cannot be changed\n"
         "  --run CAPTION COMMAND       a box on the final page that starts COMMAND when ticked:\n"
         "                              a program below the destination (in quotes when it has\n"
         "                              blanks), then its arguments\n"
         "  --run-ticked CAPTION COMMAND  the same, ticked to begin with (two tasks at most)\n"
         "  --unattended                the package takes /S, /D=, /O=skip, /LOG= and /?\n";
}

bool ReadCarriedSettings(const std::string& path, const PackageLayout& layout,
                         CarriedSettings* carried, std::string* reason) {
  *carried = CarriedSettings();
  // The stub's options and versions are read only once the runtime archive has been read, and the
  // settings member is read after them; a failure at any step ends the call.
  if (!layout.hasRuntime) {
    *reason = "the runtime archive, which holds the settings file, cannot be read";
    return false;
  }
  if (!ReadStubSettings(path, layout.imageEnd, carried, reason)) return false;
  bool found = false;
  std::string bytes;
  if (!ReadSettingsMember(path, layout, &found, &bytes, reason)) return false;
  // A package with no settings file keeps the default PackageSettings from the reset.
  if (found && (!ReadSettingsFile(bytes, &carried->settings, reason) ||
                !CheckPackageSettings(carried->settings, reason))) {
    *reason = std::string(kSettingsFileName) + ": " + *reason;
    return false;
  }
  return true;
}

std::vector<std::string> DescribeCarriedSettings(const CarriedSettings& carried) {
  std::vector<std::string> lines;
  const PackageSettings& settings = carried.settings;
  if (!settings.destination.empty()) lines.push_back("destination: " + settings.destination);
  if (settings.fixedDestination) lines.push_back("fixed destination");
  for (size_t t = 0; t < settings.taskCount; ++t) {
    const RunTask& task = settings.tasks[t];
    std::string line = "run task " + std::to_string(t + 1) + (task.ticked ? " (ticked)" : "") +
                       ": \"" + task.caption + "\" starts " + task.program;
    if (!task.arguments.empty()) line += " with " + task.arguments;
    lines.push_back(line);
  }
  if (carried.unattended) lines.push_back("unattended install: /S, /D=, /O=skip, /LOG=");
  const std::string kDefault = "1.0.0.0";
  if ((!carried.fileVersion.empty() && carried.fileVersion != kDefault) ||
      (!carried.productVersion.empty() && carried.productVersion != kDefault)) {
    lines.push_back("file version: " + carried.fileVersion);
    lines.push_back("product version: " + carried.productVersion);
  }
  return lines;
}
