// The options of kvpack build for build pipelines: several payload folders, links, compression
// level, reproducible times and quiet runs.
#pragma once

#include <string>

#include "package_build.h"

// What these options set beside BuildOptions.
struct PipelineSettings {
  bool quiet = false;
};

// Recognises the option argv[*i] (with its value, when it takes one, at argv[*i + 1], and *i moved
// past it). Returns true when it was one of these options; *error is then set when it cannot be
// used (a missing or bad value).
bool ParsePipelineOption(int argc, char** argv, int* i, BuildOptions* options,
                         PipelineSettings* settings, std::string* error);

// Checks what the options need of each other and of the environment, and reads
// SOURCE_DATE_EPOCH into options. False with *error for a usage error.
bool FinishPipelineOptions(BuildOptions* options, std::string* error);

// Usage lines of these options, for kvpack's help text.
const char* PipelineOptionsHelp();
