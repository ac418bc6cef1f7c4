// Parsing kvpack build's pipeline options.
#include "pipeline_options.h"

#include <string.h>

#include "seven_zip.h"

// Returns false only for a name it does not know, before touching *i, options or settings, so the
// caller can try its other parsers. Every recognised option returns true, even with *error set;
// clearing *error first keeps an earlier message from being read as this option's failure.
bool ParsePipelineOption(int argc, char** argv, int* i, BuildOptions* options,
                         PipelineSettings* settings, std::string* error) {
  std::string name = argv[*i];
  error->clear();
  // Flags, without a value.
  if (name == "--quiet" || name == "-q") {
    settings->quiet = true;
    return true;
  }
  if (name == "--follow-links") {
    options->scan.followLinks = true;
    return true;
  }
  if (name == "--clamp-times") {
    options->clampTimes = true;
    return true;
  }
  // Only --payload and --level take a value. A missing or empty next argument is reported through
  // *error while still returning true, so the option is not then treated as unknown.
  if (name != "--payload" && name != "--level") return false;
  if (*i + 1 >= argc || argv[*i + 1][0] == '\0') {
    *error = name + " needs a value";
    return true;
  }
  // Advancing *i here makes the caller's loop skip the value.
  std::string value = argv[++*i];
  if (name == "--payload") {
    // Each repeat of --payload appends another folder; none replaces an earlier one.
    options->payloadDirs.push_back(value);
    return true;
  }
  // A value counts only as one digit, so "07" or "+3" is refused by the size test even when its
  // number is in range; "5" sets level 5 when kMaxLevel is at least 5.
  if (value.size() != 1 || value[0] < '0' || value[0] > '0' + static_cast<int>(kMaxLevel)) {
    *error = "--level takes a number from 0 (store) to " + std::to_string(kMaxLevel) + " (strongest)";
    return true;
  }
  options->level = static_cast<unsigned>(value[0] - '0');
  return true;
}

// Must run after every option is parsed, because the --clamp-times check reads clampTimes and also
// needs hasSourceDateEpoch, which is set by the read just before it.
bool FinishPipelineOptions(BuildOptions* options, std::string* error) {
  if (!ReadSourceDateEpoch(&options->hasSourceDateEpoch, &options->sourceDateEpoch, error)) {
    return false;
  }
  if (options->clampTimes && !options->hasSourceDateEpoch) {
    *error = "--clamp-times needs SOURCE_DATE_EPOCH (seconds since 1970) in the environment";
    return false;
  }
  return true;
}

const char* PipelineOptionsHelp() {
  return "\nbuild options for pipelines:\n"
         "  --payload DIR        given again: one more folder merged into the payload (a name\n"
         "                       that two of them hold, ignoring case, is refused unless both\n"
         "                       are folders of the same name)\n"
         "  --follow-links       follow links to folders too (without it only links to files\n"
         "                       inside the payload folder are followed)\n"
         "  --level N            compression strength, 0 (stored) to 9 (default 9)\n"
         "  --clamp-times        no payload time later than SOURCE_DATE_EPOCH\n"
         "  --quiet, -q          print errors only\n"
         "A build gives the same bytes for the same inputs; the runtime members' times are\n"
         "SOURCE_DATE_EPOCH when it is set, else 2000-01-01 00:00:00 UTC.\n\n";
}
