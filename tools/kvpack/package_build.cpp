// Building a package image: payload scan, the two archives, the stub, the assembled image.
#include "package_build.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "archive/archive_reader.h"
#include "format/package_layout.h"
#include "file_util.h"
#include "interrupt.h"
#include "output_file.h"
#include "package_check.h"
#include "payload_names.h"
#include "runtime_files.h"
#include "seven_zip.h"
#include "seven_zip_header.h"

namespace {

// Lists the names in a folder, sorted case-insensitively.
bool ListFolder(const std::string& dir, std::vector<std::string>* names, std::string* error) {
  if (!ListFolderNames(dir, names, error)) return false;
  std::sort(names->begin(), names->end(), NameLessIgnoringCase);
  return true;
}

// Checks the stub read from options.stubPath: a program of the package's architecture whose
// sections all lie in the file; *imageEnd gets where its last section ends.
bool CheckStubKind(const BuildOptions& options, const std::vector<uint8_t>& stub,
                   uint32_t* imageEnd, std::string* error) {
  size_t headLength = std::min(stub.size(), kImageHeadBytes);
  uint16_t machine = 0;
  if (!ReadPeMachine(stub.data(), headLength, &machine) ||
      !FindImageEnd(stub.data(), headLength, imageEnd) || *imageEnd == 0) {
    *error = "the stub " + options.stubPath + " is not a Windows executable with sections";
    return false;
  }
  if (!IsPeProgram(stub.data(), headLength)) {
    *error = "the stub " + options.stubPath + " is a library (DLL), not a program Windows starts";
    return false;
  }
  if (machine != options.machine) {
    *error = "the stub " + options.stubPath + " is an " + MachineName(machine) +
             " program, but the package is built for " + MachineName(options.machine) +
             " (--arch)";
    return false;
  }
  if (*imageEnd > stub.size()) {
    *error = "the stub " + options.stubPath + " is cut short: its last section ends at " +
             std::to_string(*imageEnd) + " but the file has " + std::to_string(stub.size()) + " bytes";
    return false;
  }
  return true;
}

// Reads the stub and cuts it at its image end, with a note when that drops bytes.
bool ReadStub(const BuildOptions& options, std::vector<uint8_t>* stub,
              std::vector<std::string>* notes, std::string* error) {
  if (!ReadFileBytes(options.stubPath, stub, error)) {
    *error = "stub: " + *error;
    return false;
  }
  uint32_t imageEnd = 0;
  if (!CheckStubKind(options, *stub, &imageEnd, error)) return false;
  if (imageEnd < stub->size()) {
    notes->push_back("dropped " + std::to_string(stub->size() - imageEnd) +
                     " bytes after the stub's last section");
    stub->resize(imageEnd);
  }
  return true;
}

// The texts the stub gets: the package texts, the package options and the author's icon.
bool GatherStubTexts(const BuildOptions& options, StubTexts* texts, std::string* error) {
  *texts = options.texts;
  if (options.author.unattended) texts->packageOptions = KV_OPTION_UNATTENDED;
  if (!options.iconPath.empty()) {
    std::vector<uint8_t> iconFile;
    if (!ReadFileBytes(options.iconPath, &iconFile, error) ||
        !ParseIconFile(iconFile, &texts->icon, error)) {
      *error = "--icon " + options.iconPath + ": " + *error;
      return false;
    }
  }
  return true;
}

bool HasAnyText(const StubTexts& t) {
  return !(t.title.empty() && t.label.empty() && t.description.empty() && t.company.empty() &&
           t.product.empty() && t.copyright.empty() && t.trademarks.empty() &&
           t.webAddress.empty() && t.assemblyName.empty() && t.assemblyDescription.empty() &&
           t.icon.empty() && t.fileVersion.empty() && t.productVersion.empty() &&
           t.packageOptions.empty());
}

// Cuts the stub at its image end and applies the package texts.
bool PrepareStub(const BuildOptions& options, std::vector<uint8_t>* stub,
                 std::vector<std::string>* notes, std::string* error) {
  if (!ReadStub(options, stub, notes, error)) return false;
  StubTexts texts;
  if (!GatherStubTexts(options, &texts, error)) return false;
  // Without any package text or icon the stub keeps its own resources, byte for byte.
  std::vector<std::string> warnings;
  if (HasAnyText(texts) && !ApplyStubTexts(stub, texts, &warnings, error)) {
    *error = "package texts: " + *error;
    return false;
  }
  for (const std::string& warning : warnings) notes->push_back(warning);
  // The extractor looks for the package header right after the last section.
  uint32_t imageEnd = 0;
  size_t headLength = std::min(stub->size(), kImageHeadBytes);
  if (!FindImageEnd(stub->data(), headLength, &imageEnd) || imageEnd != stub->size()) {
    *error = "the stub with the package texts does not end at its image end";
    return false;
  }
  return true;
}

// The runtime members staged so far, by their names folded as Windows compares them.
using StagedNames = std::map<std::string, std::string>;

// Copies the runtime folder's files into staging: files only, each with a name the extractor
// takes and no two names that Windows takes for one.
bool CopyRuntimeFolder(const BuildOptions& options, const std::string& staging,
                       StagedNames* byFolded, std::string* error) {
  std::vector<std::string> names;
  if (!ListFolder(options.runtimeDir, &names, error)) {
    *error = "runtime folder: " + *error;
    return false;
  }
  for (const std::string& name : names) {
    std::string full = JoinPath(options.runtimeDir, name);
    struct stat st;
    if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      *error = "the runtime folder holds " + full + ", which is not a file; it carries files only";
      return false;
    }
    std::string reason;
    if (!CheckEntryName(name, &reason)) {
      *error = "the runtime file name \"" + name + "\" " + reason;
      return false;
    }
    if (!byFolded->emplace(FoldNameCase(name), name).second) {
      *error = "the runtime folder holds names that differ only in case: " +
               (*byFolded)[FoldNameCase(name)] + " and " + name;
      return false;
    }
    if (!CopyFileBytes(full, JoinPath(staging, name), error)) return false;
  }
  return true;
}

struct Replacement {
  const std::string* source;
  const char* member;
  const char* option;
  uint32_t width, height;  // 0 for files that are not images
  bool fileProps;
};

// Checks one replacement as the runtime reads it (an image of its size, the file-property list)
// and copies it into staging under its member's name.
bool StageReplacement(const Replacement& r, const std::string& staging, StagedNames* byFolded,
                      std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(*r.source, &bytes, error)) {
    *error = std::string(r.option) + ": " + *error;
    return false;
  }
  std::string reason;
  if (r.width != 0 && !CheckCarriedBitmap(bytes, r.width, r.height, &reason)) {
    *error = std::string(r.option) + ": " + *r.source + " " + reason;
    return false;
  }
  if (r.fileProps && !CheckFilePropertyList(bytes, &reason)) {
    *error = std::string(r.option) + ": " + *r.source + " " + reason;
    return false;
  }
  // A file of the same name in another case is replaced, not doubled.
  auto old = byFolded->find(FoldNameCase(r.member));
  if (old != byFolded->end()) {
    unlink(JoinPath(staging, old->second).c_str());
    byFolded->erase(old);
  }
  if (!CopyFileBytes(*r.source, JoinPath(staging, r.member), error)) return false;
  byFolded->emplace(FoldNameCase(r.member), r.member);
  return true;
}

// Puts the author's pages, images and file-property list over the runtime folder's files.
bool StageReplacements(const BuildOptions& options, const std::string& staging,
                       StagedNames* byFolded, std::string* error) {
  const Replacement replacements[] = {
      {&options.welcome, "kvwelcEnglish.md", "--welcome", 0, 0, false},
      {&options.readme, "kvsreadEnglish.md", "--readme", 0, 0, false},
      {&options.final, "kvfinEnglish.md", "--final", 0, 0, false},
      {&options.headerImage, "kvheader.png", "--header-image", kHeaderImageWidth, kHeaderImageHeight, false},
      {&options.watermark, "kvwaterm.png", "--watermark", kWatermarkWidth, kWatermarkHeight, false},
      {&options.fileProps, "kvfprop.dat", "--file-props", 0, 0, true},
  };
  for (const Replacement& r : replacements) {
    if (!r.source->empty() && !StageReplacement(r, staging, byFolded, error)) return false;
  }
  return true;
}

// Checks the staged runtime library: there, and of the package's architecture, since the stub
// loads it into its own process.
bool CheckRuntimeLibrary(const BuildOptions& options, const std::string& staging,
                         const StagedNames& byFolded, std::string* error) {
  auto library = byFolded.find("zudada.dll");
  if (library == byFolded.end()) {
    *error = "the runtime folder " + options.runtimeDir + " holds no ZUDada.dll";
    return false;
  }
  std::vector<uint8_t> libraryBytes;
  uint16_t machine = 0;
  std::string libraryPath = JoinPath(options.runtimeDir, library->second);
  if (!ReadFileBytes(JoinPath(staging, library->second), &libraryBytes, error)) return false;
  if (!ReadPeMachine(libraryBytes.data(), libraryBytes.size(), &machine)) {
    *error = "the runtime library " + libraryPath + " is not a Windows library";
    return false;
  }
  if (machine != options.machine) {
    *error = "the runtime library " + libraryPath + " is an " + MachineName(machine) +
             " library, but the package is built for " + MachineName(options.machine) +
             " (--arch)";
    return false;
  }
  return true;
}

// Gives the staged members their chosen time (SOURCE_DATE_EPOCH or kFixedMemberTime), not the
// time of the copies just made.
bool SetMemberTimes(const BuildOptions& options, const std::string& staging,
                    const std::vector<std::string>& members, std::string* error) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec =
      static_cast<time_t>(options.hasSourceDateEpoch ? options.sourceDateEpoch : kFixedMemberTime);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  for (const std::string& member : members) {
    std::string staged = JoinPath(staging, member);
    if (utimensat(AT_FDCWD, staged.c_str(), times, 0) != 0) {
      *error = "cannot set the time of " + staged + ": " + strerror(errno);
      return false;
    }
  }
  return true;
}

// Copies the runtime folder's files into staging and puts the replacements over them.
bool StageRuntime(const BuildOptions& options, const std::string& staging,
                  std::vector<std::string>* members, std::string* error) {
  StagedNames byFolded;
  if (!CopyRuntimeFolder(options, staging, &byFolded, error)) return false;
  if (!StageReplacements(options, staging, &byFolded, error)) return false;
  if (!StageSettingsFile(options.author, staging, &byFolded, error)) return false;
  if (!CheckRuntimeLibrary(options, staging, byFolded, error)) return false;
  members->clear();
  for (const auto& [folded, name] : byFolded) members->push_back(name);
  std::sort(members->begin(), members->end(), NameLessIgnoringCase);
  return SetMemberTimes(options, staging, *members, error);
}

// Receives 7zz's percentages for the reporter.
void OnPercent(void* context, unsigned percent) {
  ReportPercent(static_cast<BuildReporter*>(context), percent);
}

// FILETIME (100-ns units since 1601) of a time in seconds since 1970.
uint64_t FileTimeOf(uint64_t unixSeconds) {
  return unixSeconds * 10000000 + 116444736000000000ull;
}

bool WriteList(const std::vector<PayloadItem>& items, const std::string& listPath,
               std::string* error) {
  // Each name between quotes: 7zz drops blanks at the start of a list line, and a byte-order
  // mark at the start of the list, which would take them from a name that begins with one; it
  // takes the quotes off again. (No name holds a quote: Windows allows none in names.)
  std::string list;
  for (const PayloadItem& item : items) list += "\"" + item.name + "\"\n";
  FileDescriptor fd(open(listPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.IsValid()) {
    *error = "cannot create " + listPath + ": " + strerror(errno);
    return false;
  }
  int err = WriteAllToFd(fd.Get(), list.data(), list.size());
  int closed = CloseWritten(&fd);
  if (err == 0) err = closed;
  if (err != 0) {
    *error = "cannot write " + listPath + ": " + strerror(err);
    return false;
  }
  return true;
}

// Every scanned entry must be in the archive, files of the size scanned, and nothing else; and
// no file may have changed since the scan (7zz has read them all by now).
bool CheckPayloadEntries(const std::vector<PayloadItem>& items, const std::string& archivePath,
                         std::string* error) {
  std::vector<ArchiveEntry> entries;
  if (!ReadArchiveFile(archivePath, &entries, error)) return false;
  std::map<std::pair<std::string, bool>, uint64_t> made;
  for (const ArchiveEntry& entry : entries) made.emplace(std::make_pair(entry.name, entry.isDir), entry.size);
  for (const PayloadItem& item : items) {
    std::string change = item.isDir ? std::string() : DescribeChange(item);
    if (!change.empty()) {
      *error = change;
      return false;
    }
    auto found = made.find({item.name, item.isDir});
    if (found == made.end()) {
      *error = "7zz left \"" + item.name + "\" out of the payload archive";
      return false;
    }
    if (!item.isDir && found->second != item.size) {
      *error = "the payload file " + item.source + " changed while it was packed (7zz read " +
               std::to_string(found->second) + " bytes of the " + std::to_string(item.size) +
               " scanned); pack it when nothing writes to it";
      return false;
    }
    made.erase(found);
  }
  if (!made.empty()) {
    *error = "7zz put an unexpected entry \"" + made.begin()->first.first + "\" into the payload archive";
    return false;
  }
  return true;
}

// The payload archive of the scanned entries, read by 7zz through a view of the payload folders
// made in scratch, its header rewritten (no Unix modes, times clamped when asked).
bool MakePayload(const SevenZipTool& tool, const BuildOptions& options, const PayloadScan& scan,
                 const std::string& scratch, BuildReporter* reporter,
                 const std::string& archivePath, std::string* error) {
  if (scan.items.empty()) return WriteEmptyArchive(archivePath, error);
  std::string listPath = JoinPath(scratch, "payload.list");
  std::string viewDir = JoinPath(scratch, "payload");
  if (!WriteList(scan.items, listPath, error)) return false;
  if (mkdir(viewDir.c_str(), 0700) != 0) {
    *error = "cannot make " + viewDir + ": " + strerror(errno);
    return false;
  }
  if (!MakePayloadView(scan, viewDir, error)) return false;
  ProgressSink sink = {OnPercent, reporter};
  PayloadArchiveSettings settings;
  settings.blockMiB = options.blockMiB;
  settings.level = options.level;
  settings.progress = reporter->mode == ReportMode::kTerminal ? &sink : nullptr;
  BeginProgress(reporter, scan.bytes);
  bool made = MakePayloadArchive(tool, viewDir, listPath, settings, archivePath, error);
  EndProgress(reporter, made);
  if (!made) return false;
  HeaderRewrite rewrite;
  rewrite.clampTimes = options.clampTimes;
  rewrite.clampTime = FileTimeOf(options.sourceDateEpoch);
  if (!RewriteArchiveHeader(archivePath, rewrite, error)) return false;
  return CheckPayloadEntries(scan.items, archivePath, error);
}

// Writes stub, header and the two archives into out, a file beside the output.
bool WriteImage(const std::string& outPath, const std::vector<uint8_t>& stub,
                const std::string& payloadPath, const std::string& runtimePath, uint64_t limit,
                TempOutput* out, std::string* error) {
  struct stat payloadStat, runtimeStat;
  if (stat(payloadPath.c_str(), &payloadStat) != 0 || stat(runtimePath.c_str(), &runtimeStat) != 0) {
    *error = std::string("cannot measure the archives: ") + strerror(errno);
    return false;
  }
  uint64_t payloadSize = static_cast<uint64_t>(payloadStat.st_size);
  uint64_t total = stub.size() + kPackageHeaderBytes + payloadSize + static_cast<uint64_t>(runtimeStat.st_size);
  *error = ImageSizeError(total, limit);
  if (!error->empty()) return false;
  uint8_t header[kPackageHeaderBytes];
  EncodePackageHeader(payloadSize, total, header);
  if (!out->Create(outPath, error)) return false;
  int err = WriteAllToFd(out->fd(), stub.data(), stub.size());
  if (err == 0) err = WriteAllToFd(out->fd(), header, sizeof header);
  bool ok = err == 0 && AppendFileToFd(out->fd(), payloadPath, error) &&
            AppendFileToFd(out->fd(), runtimePath, error);
  if (ok && fsync(out->fd()) != 0) err = errno;
  if (ok && err == 0 && Interrupted()) {
    *error = "interrupted";
    ok = false;
  }
  if (err != 0) {
    *error = "cannot write " + outPath + ": " + strerror(err);
    ok = false;
  }
  return ok;
}

// Scans the payload folders; refuses a payload with problems.
bool ScanAndCheckPayload(const BuildOptions& options, BuildReporter* reporter, PayloadScan* scan,
                         std::vector<std::string>* problems, std::string* error) {
  ReportPhase(reporter, "scanning the payload");
  if (!ScanPayload(options.payloadDirs, options.scan, scan, error)) return false;
  if (scan->problemCount > 0) {
    *problems = scan->problems;
    if (scan->problemCount > scan->problems.size()) {
      problems->push_back("... and " + std::to_string(scan->problemCount - scan->problems.size()) +
                          " more problems");
    }
    *error = "the payload has " + std::to_string(scan->problemCount) +
             (scan->problemCount == 1 ? " problem" : " problems") + " (listed above)";
    return false;
  }
  if (scan->files == 0) ReportNote(reporter, "the payload holds no files; the package extracts none");
  size_t shown = std::min(scan->emptyFolders.size(), kMaxReportedProblems);
  for (size_t i = 0; i < shown; i++) {
    ReportNote(reporter, "the payload folder \"" + scan->emptyFolders[i] +
                             "\" holds no files; the package creates no empty folders (folders "
                             "appear with the files in them)");
  }
  if (scan->emptyFolders.size() > shown) {
    ReportNote(reporter, "... and " + std::to_string(scan->emptyFolders.size() - shown) +
                             " more folders that hold no files");
  }
  return true;
}

// Writes the image beside the output, reads it back as the extractor does and moves it into place.
bool PlaceImage(const BuildOptions& options, const std::vector<uint8_t>& stub,
                const std::string& payloadPath, const std::string& runtimePath,
                std::string* error) {
  TempOutput out;
  if (!WriteImage(options.outPath, stub, payloadPath, runtimePath, options.imageLimit, &out,
                  error)) {
    return false;
  }
  PackageLayout layout;
  std::string reason;
  // The payload archive is not decoded again: 7zz has just made it from the payload files (every
  // one of which it holds, as checked), and decoding it again would add seconds to a large build;
  // kvpack verify does that.
  if (!ReadPackageImage(out.ReadPath(), CheckDepth::kRuntimeData, &layout, &reason)) {
    *error = "the image just built fails its check: " + reason;
    return false;
  }
  return out.Place(error);
}

// Everything the build reads, for the check that the output is none of it.
std::vector<BuildInput> BuildInputs(const BuildOptions& options) {
  std::vector<BuildInput> inputs;
  for (const std::string& dir : options.payloadDirs) inputs.push_back({"--payload", dir, true});
  inputs.push_back({"--runtime", options.runtimeDir, true});
  const std::pair<const char*, const std::string*> files[] = {
      {"--stub", &options.stubPath},          {"--welcome", &options.welcome},
      {"--readme", &options.readme},          {"--final", &options.final},
      {"--header-image", &options.headerImage}, {"--watermark", &options.watermark},
      {"--file-props", &options.fileProps},   {"--icon", &options.iconPath},
  };
  for (const auto& [option, path] : files) {
    if (!path->empty()) inputs.push_back({option, *path, false});
  }
  // The runtime folder's files by their own identity: one may be a link to a file elsewhere.
  std::vector<std::string> names;
  std::string ignored;
  if (ListFolderNames(options.runtimeDir, &names, &ignored)) {
    for (const std::string& name : names) {
      inputs.push_back({"--runtime", JoinPath(options.runtimeDir, name), false});
    }
  }
  return inputs;
}

// The places a build uses, checked before it reads anything: the runtime folder, and the output
// (see CheckOutputPath); temporary images that killed builds left beside the output go.
bool CheckPlaces(const BuildOptions& options, BuildReporter* reporter, std::string* error) {
  struct stat st;
  if (stat(options.runtimeDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = "the runtime folder " + options.runtimeDir + " does not exist or is not a folder";
    return false;
  }
  if (!CheckOutputPath(options.outPath, BuildInputs(options), error)) return false;
  for (const std::string& left : RemoveLeftoverOutputs(ParentDir(options.outPath))) {
    ReportNote(reporter, "removed " + left + ", left behind by a build that was stopped");
  }
  return true;
}

// The output is none of the payload's files and folders either, which links may have brought in
// from anywhere (--follow-links).
bool CheckOutputAgainstPayload(const std::string& outPath, const PayloadScan& scan,
                               std::string* error) {
  std::vector<BuildInput> inputs;
  for (const PayloadItem& item : scan.items) inputs.push_back({"--payload", item.source, item.isDir});
  return CheckOutputPath(outPath, inputs, error);
}

// Finds 7zz on PATH, which makes the archives.
bool FindSevenZip(SevenZipTool* tool, std::string* error) {
  tool->program = FindOnPath("7zz");
  if (tool->program.empty()) {
    *error = "7zz was not found on PATH; it makes the archives (Debian package 7zip)";
    return false;
  }
  return true;
}

// Removes the scratch folders that killed builds left, makes this build's scratch folder and in
// it the folder *staging where the runtime members are gathered.
bool MakeScratch(BuildReporter* reporter, ScratchDir* scratch, std::string* staging,
                 std::string* error) {
  for (const std::string& left : RemoveLeftoverScratch(ScratchBase())) {
    ReportNote(reporter, "removed the scratch folder " + left + ", left behind by a build that was stopped");
  }
  if (!scratch->Create(error)) return false;
  *staging = JoinPath(scratch->path(), "runtime");
  if (mkdir(staging->c_str(), 0700) != 0) {
    *error = "cannot make " + *staging + ": " + strerror(errno);
    return false;
  }
  return true;
}

// The runtime archive of the staged members, added one by one in the order given.
bool MakeRuntimeArchive(const SevenZipTool& tool, const std::string& staging,
                        const std::vector<std::string>& members, BuildReporter* reporter,
                        const std::string& archivePath, std::string* error) {
  ReportPhase(reporter, "making the runtime archive: " + std::to_string(members.size()) + " members");
  for (const std::string& member : members) {
    if (!AddRuntimeMember(tool, staging, member, archivePath, error)) return false;
  }
  return true;
}

// The sizes of the payload archive and the image, for the summary.
void MeasureOutputs(const std::string& payloadPath, const std::string& outPath,
                    BuildSummary* summary) {
  struct stat made;
  if (stat(payloadPath.c_str(), &made) == 0) summary->payloadArchiveBytes = static_cast<uint64_t>(made.st_size);
  if (stat(outPath.c_str(), &made) == 0) summary->imageBytes = static_cast<uint64_t>(made.st_size);
}

}  // namespace

std::string ImageSizeError(uint64_t imageBytes, uint64_t limit) {
  if (imageBytes <= limit) return std::string();
  return "the package image would have " + std::to_string(imageBytes) +
         " bytes, more than a package image may have (" + std::to_string(limit) +
         " bytes: Windows starts no program file of 4 GiB, and a signature needs room)";
}

bool ReadSourceDateEpoch(bool* set, uint64_t* seconds, std::string* error) {
  const char* text = getenv("SOURCE_DATE_EPOCH");
  *set = text != nullptr && *text != '\0';
  *seconds = 0;
  if (!*set) return true;
  const uint64_t kLast = 253402300799;  // 9999-12-31 23:59:59 UTC
  std::string value = text;
  if (value.size() > 12 || value.find_first_not_of("0123456789") != std::string::npos ||
      strtoull(text, nullptr, 10) > kLast) {
    *error = "SOURCE_DATE_EPOCH is \"" + value + "\", not a number of seconds since 1970";
    return false;
  }
  *seconds = strtoull(text, nullptr, 10);
  return true;
}

bool BuildPackage(const BuildOptions& options, BuildReporter* reporter, BuildSummary* summary,
                  std::vector<std::string>* problems, std::string* error) {
  PrepareArchiveReading();
  *summary = BuildSummary();
  if (options.blockMiB < 1 || options.blockMiB > kMaxBlockMiB) {
    *error = "the block cap must be 1 to " + std::to_string(kMaxBlockMiB) + " MiB";
    return false;
  }
  SevenZipTool tool;
  if (!FindSevenZip(&tool, error)) return false;
  if (!CheckPlaces(options, reporter, error)) return false;
  PayloadScan scan;
  if (!ScanAndCheckPayload(options, reporter, &scan, problems, error) ||
      !CheckOutputAgainstPayload(options.outPath, scan, error)) {
    return false;
  }
  summary->files = scan.files;
  summary->folders = scan.items.size() - scan.files;
  summary->payloadBytes = scan.bytes;

  std::vector<uint8_t> stub;
  std::vector<std::string> notes;
  bool stubReady = PrepareStub(options, &stub, &notes, error);
  for (const std::string& note : notes) ReportNote(reporter, note);
  if (!stubReady) return false;

  ScratchDir scratch;
  std::string staging;
  if (!MakeScratch(reporter, &scratch, &staging, error)) return false;
  tool.logPath = JoinPath(scratch.path(), "7zz.log");
  std::vector<std::string> members;
  if (!StageRuntime(options, staging, &members, error)) return false;

  ReportPhase(reporter, "compressing the payload: " + std::to_string(scan.files) + " files, " +
                            FormatBytes(scan.bytes) + " (level " + std::to_string(options.level) + ")");
  std::string payloadPath = JoinPath(scratch.path(), "payload.7z");
  if (!MakePayload(tool, options, scan, scratch.path(), reporter, payloadPath, error)) return false;
  std::string runtimePath = JoinPath(scratch.path(), "runtime.7z");
  if (!MakeRuntimeArchive(tool, staging, members, reporter, runtimePath, error)) return false;
  ReportPhase(reporter, "writing and checking " + options.outPath);
  if (!PlaceImage(options, stub, payloadPath, runtimePath, error)) return false;
  MeasureOutputs(payloadPath, options.outPath, summary);
  return true;
}
