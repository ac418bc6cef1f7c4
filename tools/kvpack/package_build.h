// "kvpack build": a package image from a stub, a payload folder and a runtime folder.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

#include "build_progress.h"
#include "format/package_limits.h"
#include "payload_scan.h"
#include "package_options.h"
#include "pe_image.h"
#include "seven_zip.h"
#include "stub_texts.h"

// The solid-block cap that gave the smallest packages of the benchmark's payloads A and M: both
// were larger under 64 MiB, and no smaller (A a little larger) under 1 GiB or no cap at all.
constexpr uint32_t kDefaultBlockMiB = 256;
// A block of more than the largest image could not be carried anyway.
constexpr uint32_t kMaxBlockMiB = static_cast<uint32_t>(kMaxImageBytes >> 20);

struct BuildOptions {
  // The package's architecture (kPeMachineX86 or kPeMachineX64): the stub and the runtime library
  // must both be built for it.
  uint16_t machine = kPeMachineX86;
  // The payload folders, merged in this order (--payload, at least one).
  std::vector<std::string> payloadDirs;
  ScanOptions scan;
  // The 7zz compression level of the payload, 0 to kMaxLevel (--level).
  unsigned level = kDefaultLevel;
  // SOURCE_DATE_EPOCH, when set: the time of the runtime members (else kFixedMemberTime), and with
  // clampTimes the latest time a payload entry keeps (--clamp-times).
  bool hasSourceDateEpoch = false;
  uint64_t sourceDateEpoch = 0;  // seconds since 1970-01-01 UTC
  bool clampTimes = false;
  std::string runtimeDir;
  std::string outPath;
  std::string stubPath;
  uint32_t blockMiB = kDefaultBlockMiB;
  // Replacements for members of the runtime data set; empty keeps the runtime folder's file.
  std::string welcome, readme, final, headerImage, watermark, fileProps;
  StubTexts texts;
  // The author's icon file (.ico); empty keeps the stub's icon.
  std::string iconPath;
  // The largest image written; kMaxImageBytes but in tests.
  uint64_t imageLimit = kMaxImageBytes;
  // Destination, run tasks and the unattended install.
  AuthorOptions author;
};

// The time of the runtime members without SOURCE_DATE_EPOCH: 2000-01-01 00:00:00 UTC.
constexpr uint64_t kFixedMemberTime = 946684800;

// Reads SOURCE_DATE_EPOCH: *set false when it is not set or empty; false with *error when it is
// not a number of seconds since 1970 (decimal digits only, up to the end of the year 9999).
bool ReadSourceDateEpoch(bool* set, uint64_t* seconds, std::string* error);

// What a build made, for its summary.
struct BuildSummary {
  uint64_t files = 0, folders = 0, payloadBytes = 0;  // the payload as scanned
  uint64_t payloadArchiveBytes = 0, imageBytes = 0;
};

// The sentence that refuses an image of imageBytes over limit bytes; empty when it fits.
std::string ImageSizeError(uint64_t imageBytes, uint64_t limit);

// Builds the image at options.outPath. The output is written to a temporary file beside it,
// checked as "kvpack verify" checks it, and renamed into place only when all went well; on any
// failure no output file is left. The phases, the compression's progress and the notes for the
// user (dropped stub bytes, text warnings, empty folders) go to the reporter. A payload with
// problems is refused as a whole: *problems gets one line per problem (at most
// kMaxReportedProblems, then one counting the rest) and *error one line saying so.
bool BuildPackage(const BuildOptions& options, BuildReporter* reporter, BuildSummary* summary,
                  std::vector<std::string>* problems, std::string* error);
