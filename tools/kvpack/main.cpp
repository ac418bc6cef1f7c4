// kvpack: builds, lists and checks package images.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "file_util.h"
#include "interrupt.h"
#include "package_build.h"
#include "package_check.h"
#include "package_json.h"
#include "package_options.h"
#include "pe_image.h"
#include "pipeline_options.h"
#include "printable.h"
#include "products.h"
#include "runtime_files.h"

namespace {

// Exit codes: 0 for success, 1 when a command fails, 2 for a bad command line.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The format arguments fill the %u limits and image sizes in order. The three trailing %s append
// the help of the pipeline, stub-text and author options.
void PrintUsage(FILE* out) {
  fprintf(out,
          "usage: kvpack build --payload DIR --out FILE [options]\n"
          "       kvpack list [--json] FILE\n"
          "       kvpack verify [--json] FILE\n"
          "       kvpack --version\n"
          "\n"
          "--json prints one JSON document (its fields are in the README); verify --json says\n"
          "whether the image is intact in it and exits as verify does.\n"
          "\n"
          "build options:\n"
          "  --payload DIR        folder whose contents the package installs (required)\n"
          "  --out FILE           package image to write (required)\n"
          "  --arch x86|x64       the package's architecture (default x86: a 32-bit program;\n"
          "                       x64 runs only on 64-bit Windows, also where 32-bit cannot)\n"
          "  --runtime DIR        runtime folder (default: runtime beside kvpack, x64/runtime;\n"
          "                       else ../lib/kvsfx/x86/runtime or x64/runtime from kvpack's folder)\n"
          "  --stub FILE          extractor stub (default: kvsfx.exe beside kvpack, x64/kvsfx.exe;\n"
          "                       else ../lib/kvsfx/x86/kvsfx.exe or x64/kvsfx.exe)\n"
          "  --max-block MIB      cap of a solid block of the payload, 1 to %u MiB (default %u)\n"
          "  --welcome FILE       welcome page document (kvwelcEnglish.md)\n"
          "  --readme FILE        readme page document (kvsreadEnglish.md)\n"
          "  --final FILE         final page document (kvfinEnglish.md)\n"
          "  --header-image FILE  header image, 32-bit BMP of %ux%u (kvheader.png)\n"
          "  --watermark FILE     watermark image, 32-bit BMP of %ux%u (kvwaterm.png)\n"
          "  --file-props FILE    file-property list (kvfprop.dat)\n"
          "  --icon FILE          the program icon: a Windows icon file (.ico) of 1 to 16 images\n"
          "%s%s%s",
          kMaxBlockMiB, kDefaultBlockMiB, kHeaderImageWidth, kHeaderImageHeight, kWatermarkWidth,
          kWatermarkHeight, PipelineOptionsHelp(), StubTextOptionsHelp(), AuthorOptionsHelp());
}

// Messages go through Printable because they can carry paths and names from the command line or
// the package.
int Fail(const std::string& message) {
  fprintf(stderr, "kvpack: %s\n", Printable(message).c_str());
  return kExitFailure;
}

int UsageError(const std::string& message) {
  fprintf(stderr, "kvpack: %s\n", Printable(message).c_str());
  fprintf(stderr, "Try \"kvpack --help\".\n");
  return kExitUsage;
}

// At most six decimal digits are accepted, so strtoul cannot exceed 999999 and the cast to
// uint32_t is exact. Leading zeros pass: "007" gives 7. The caller checks the range.
bool ParseMiB(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *value = static_cast<uint32_t>(strtoul(text.c_str(), nullptr, 10));
  return true;
}

// Fills in the stub and runtime folder kvpack finds itself, builds, and reports.
int BuildWithDefaults(BuildOptions* options, const PipelineSettings& pipeline) {
  // The defaults depend on the architecture, so --arch must already be parsed. A --stub or
  // --runtime that was given wins over what FindProducts found.
  ProductPaths products = FindProducts(options->machine);
  std::string arch = MachineName(options->machine);
  if (options->stubPath.empty()) options->stubPath = products.stub;
  if (options->runtimeDir.empty()) options->runtimeDir = products.runtimeDir;
  if (options->stubPath.empty()) {
    return Fail("no " + arch + " stub (kvsfx.exe) in " + products.searched + "; give --stub");
  }
  if (options->runtimeDir.empty()) {
    return Fail("no " + arch + " runtime folder (runtime) in " + products.searched + "; give --runtime");
  }
  BuildReporter reporter;
  reporter.mode = ChooseReportMode(pipeline.quiet);
  BuildSummary summary;
  std::vector<std::string> problems;
  std::string error;
  time_t started = time(nullptr);
  bool ok = BuildPackage(*options, &reporter, &summary, &problems, &error);
  // Problems are printed whether or not the build succeeded; on failure they come before the
  // failure message.
  for (const std::string& problem : problems) fprintf(stderr, "kvpack: %s\n", Printable(problem).c_str());
  if (!ok) return Fail(options->outPath + " not written: " + error);
  // The seconds shown are wall-clock time from before BuildPackage to after it, measured with
  // time().
  if (!pipeline.quiet) {
    printf("%s: package image written: %llu files in %llu folders, %s packed into %s; %s in all "
           "(%lld s)\n",
           Printable(options->outPath).c_str(), static_cast<unsigned long long>(summary.files),
           static_cast<unsigned long long>(summary.folders), FormatBytes(summary.payloadBytes).c_str(),
           FormatBytes(summary.payloadArchiveBytes).c_str(), FormatBytes(summary.imageBytes).c_str(),
           static_cast<long long>(time(nullptr) - started));
  }
  return 0;
}

// Maps a build option that takes a path to the BuildOptions string it sets.
struct PathOption {
  const char* name;
  std::string* target;
};

// True for the options of build that take one value (the others are parsed before).
template <size_t N>
bool TakesValue(const std::string& name, const PathOption (&pathOptions)[N]) {
  for (const PathOption& option : pathOptions) {
    if (name == option.name) return true;
  }
  // A stub-text option is recognised by a trial parse with the value "x" into a throwaway
  // StubTexts; only the result matters.
  StubTexts ignored;
  std::string error;
  return name == "--arch" || name == "--max-block" || ParseStubTextOption(name, "x", &ignored, &error);
}

// --arch, --max-block and the package texts: empty when taken, else the usage error.
std::string ParseOtherValueOption(const std::string& name, const std::string& value,
                                  BuildOptions* options) {
  if (name == "--arch") {
    if (value != "x86" && value != "x64") return "--arch takes x86 or x64";
    options->machine = value == "x86" ? kPeMachineX86 : kPeMachineX64;
    return std::string();
  }
  if (name == "--max-block") {
    // ParseMiB may store a value before the range check. On failure the returned usage error ends
    // the run, so that value is never used.
    if (!ParseMiB(value, &options->blockMiB) || options->blockMiB < 1 ||
        options->blockMiB > kMaxBlockMiB) {
      return "--max-block takes a number of MiB from 1 to " + std::to_string(kMaxBlockMiB);
    }
    return std::string();
  }
  std::string error;
  // True means the name is a stub-text option, and its error (empty when accepted) is returned.
  // False with no error means the name is unknown.
  if (ParseStubTextOption(name, value, &options->texts, &error)) return error;
  return error.empty() ? "unknown option " + name : error;
}

int RunBuild(int argc, char** argv) {
  BuildOptions options;
  const PathOption pathOptions[] = {
      {"--runtime", &options.runtimeDir},
      {"--out", &options.outPath},          {"--stub", &options.stubPath},
      {"--welcome", &options.welcome},      {"--readme", &options.readme},
      {"--final", &options.final},          {"--header-image", &options.headerImage},
      {"--watermark", &options.watermark},  {"--file-props", &options.fileProps},
      {"--icon", &options.iconPath},
  };
  PipelineSettings pipeline;
  // Arguments start after "kvpack build". They are tried in this order: help, pipeline options
  // (which advance i themselves), rejection of anything not starting with "--", author options,
  // and finally options that take one value.
  for (int i = 2; i < argc; i++) {
    std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      PrintUsage(stdout);
      return 0;
    }
    std::string pipelineError;
    if (ParsePipelineOption(argc, argv, &i, &options, &pipeline, &pipelineError)) {
      if (!pipelineError.empty()) return UsageError(pipelineError);
      continue;
    }
    if (name.compare(0, 2, "--") != 0) return UsageError("unexpected argument \"" + name + "\"");
    std::string authorError;
    int taken = ParseAuthorOption(argc, argv, i, &options.author, &authorError);
    if (taken < 0) return UsageError(authorError);
    if (taken > 0) {
      // taken counts the option itself, so the loop's i++ lands on the next argument. For example,
      // taken 2 moves i by 1 here.
      i += taken - 1;
      continue;
    }
    // When the option is the last argument, the message tells a value-taking option apart from an
    // unknown one.
    if (i + 1 >= argc) {
      return UsageError(TakesValue(name, pathOptions) ? name + " needs a value"
                                                      : "unknown option " + name);
    }
    // The next argument is taken as the value even if it starts with "--": "--out --icon" sets
    // outPath to "--icon".
    std::string value = argv[++i];
    bool known = false;
    for (const PathOption& option : pathOptions) {
      if (name == option.name) {
        // An empty path is refused. When a path option is repeated, the last value wins.
        if (value.empty()) return UsageError(name + " needs a value");
        *option.target = value;
        known = true;
      }
    }
    if (known) continue;
    std::string error = ParseOtherValueOption(name, value, &options);
    if (!error.empty()) return UsageError(error);
  }
  // Required options are checked after all parsing, so they may come in any order.
  if (options.payloadDirs.empty()) return UsageError("build needs --payload DIR");
  if (options.outPath.empty()) return UsageError("build needs --out FILE");
  std::string error;
  if (!FinishPipelineOptions(&options, &error)) return UsageError(error);
  return BuildWithDefaults(&options, pipeline);
}

// "2011-04-05 06:07:08" (UTC), or blanks for an entry without a time.
std::string FormatTime(const ArchiveEntry& entry) {
  if (!entry.hasTime) return std::string(19, ' ');
  // The date and time are joined by 'T' at index 10. Replacing it with a blank and cutting at 19
  // drops any fraction and the 'Z'. A string shorter than 20 gives 19 question marks.
  std::string iso = FormatIsoTime(entry.fileTime);  // "2011-04-05T06:07:08[.fraction]Z"
  if (iso.size() < 20) return std::string(19, '?');
  iso[10] = ' ';
  return iso.substr(0, 19);
}

int RunList(const std::string& path, bool json) {
  PackageLayout layout;
  std::string reason;
  // list reads only the layout (kLayout); verify below checks all data (kAllData).
  if (!ReadPackageImage(path, CheckDepth::kLayout, &layout, &reason)) return Fail(path + ": " + reason);
  if (json) {
    // With --json only the document is printed: no verify outcome (nullptr) and no setting lines.
    fputs(PackageJson(path, layout, nullptr).c_str(), stdout);
    return 0;
  }
  uint64_t files = 0, folders = 0, bytes = 0;
  // Folders are counted but add no bytes; file sizes are summed as uint64_t.
  for (const ArchiveEntry& entry : layout.payload) {
    if (entry.isDir) {
      folders++;
      printf("%s  %12s  %s/\n", FormatTime(entry).c_str(), "<folder>", Printable(entry.name).c_str());
    } else {
      files++;
      bytes += entry.size;
      printf("%s  %12llu  %s\n", FormatTime(entry).c_str(),
             static_cast<unsigned long long>(entry.size), Printable(entry.name).c_str());
    }
  }
  printf("%llu files, %llu folders, %llu bytes (times in UTC); an %s package image\n",
         static_cast<unsigned long long>(files), static_cast<unsigned long long>(folders),
         static_cast<unsigned long long>(bytes), MachineName(layout.machine).c_str());
  CarriedSettings carried;
  // If the carried settings cannot be read, the command exits with 1 after the listing has already
  // been printed.
  if (!ReadCarriedSettings(path, layout, &carried, &reason)) return Fail(path + ": " + reason);
  for (const std::string& line : DescribeCarriedSettings(carried)) {
    printf("setting: %s\n", Printable(line).c_str());
  }
  return 0;
}

int RunVerify(const std::string& path, bool json) {
  PackageLayout layout;
  std::string reason;
  // With --json the document is printed even for a failed check, and the exit code is still 1. The
  // status is "damaged" when the image opened but a check failed, and "unreadable" when it did not
  // open.
  bool intact = ReadPackageImage(path, CheckDepth::kAllData, &layout, &reason);
  if (json) {
    VerifyOutcome outcome = {intact ? "intact" : layout.opened ? "damaged" : "unreadable", reason};
    fputs(PackageJson(path, layout, &outcome).c_str(), stdout);
  }
  if (!intact) return Fail(path + ": " + reason);
  if (json) return 0;
  std::string signature;
  if (layout.certificateTableSize != 0) {
    signature = "; signed, certificate table " + std::to_string(layout.certificateTableSize) +
                " bytes";
  }
  // The runtime archive's size is derived as declaredSize minus runtimeOffset: from its start to
  // the declared end of the image.
  printf("%s: intact %s package image: stub %u bytes, payload archive %llu bytes (%zu entries), "
         "runtime archive %llu bytes (%zu members), %llu bytes in all%s\n",
         Printable(path).c_str(), MachineName(layout.machine).c_str(), layout.imageEnd,
         static_cast<unsigned long long>(layout.payloadSize),
         layout.payload.size(),
         static_cast<unsigned long long>(layout.declaredSize - layout.runtimeOffset),
         layout.runtime.size(), static_cast<unsigned long long>(layout.actualSize),
         signature.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The interrupt handlers are installed before any command runs.
  InstallInterruptHandlers();
  // With no command, usage goes to stderr with exit code 2. Help that was asked for goes to stdout
  // with 0.
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    PrintUsage(stdout);
    return 0;
  }
  if (command == "--version") {
    // The report is printed whole; the exit code says whether kvpack has all it builds with.
    bool complete = false;
    std::string report = VersionReport(&complete);
    // Each line goes through Printable on its own. For "a\nb\n" it prints "a" and "b" and stops at
    // the end, so a final newline adds no empty line.
    for (size_t start = 0, end; start < report.size(); start = end + 1) {
      end = report.find('\n', start);
      if (end == std::string::npos) end = report.size();
      printf("%s\n", Printable(report.substr(start, end - start)).c_str());
    }
    return complete ? 0 : kExitFailure;
  }
  if (command == "build") return RunBuild(argc, argv);
  if (command == "list" || command == "verify") {
    bool json = false;
    std::vector<std::string> files;
    // --json may come before or after the file. Any other argument, even one starting with '-',
    // counts as a file name.
    for (int i = 2; i < argc; i++) {
      if (strcmp(argv[i], "--json") == 0) {
        json = true;
      } else {
        files.push_back(argv[i]);
      }
    }
    if (files.size() != 1) return UsageError(command + " takes one package image");
    return command == "list" ? RunList(files[0], json) : RunVerify(files[0], json);
  }
  return UsageError("unknown command \"" + command + "\"");
}
