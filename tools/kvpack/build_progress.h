// What kvpack build tells its user while it works: a line per phase, and on a terminal a progress
// line of the payload's compression updated in place; nothing but errors when quiet.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <chrono>
#include <string>

enum class ReportMode {
  kQuiet,     // nothing; errors are printed by the caller
  kLog,       // one plain line per phase and per note, no control characters
  kTerminal,  // as kLog, and a progress line rewritten in place while the payload is compressed
};

struct BuildReporter {
  ReportMode mode = ReportMode::kLog;
  FILE* out = stderr;
  // The compression being shown: its bytes, when it began, the last percent drawn.
  uint64_t totalBytes = 0;
  std::chrono::steady_clock::time_point started;
  int shownPercent = -1;
  bool lineOpen = false;  // a progress line waits for its end
};

// kTerminal when standard error is a terminal (and TERM is not "dumb"), else kLog; kQuiet when
// quiet is asked for.
ReportMode ChooseReportMode(bool quiet);

// A phase begins: "kvpack: TEXT" on a line of its own (not when quiet).
void ReportPhase(BuildReporter* r, const std::string& text);

// A note or warning for the user, "kvpack: note: TEXT" (not when quiet).
void ReportNote(BuildReporter* r, const std::string& text);

// The payload's compression begins: totalBytes is what 7zz reads.
void BeginProgress(BuildReporter* r, uint64_t totalBytes);
// 7zz reports percent of the bytes done: on a terminal the progress line shows the percent, the
// bytes done of all, the speed and the time left, rewritten in place when the percent changes.
void ReportPercent(BuildReporter* r, unsigned percent);
// The compression ended: the progress line shows 100% when it completed, and ends.
void EndProgress(BuildReporter* r, bool completed);

// The text of a progress line (no control characters), for the terminal and for tests: percent,
// bytes done of total, speed and time left after elapsedSeconds.
std::string ProgressLine(unsigned percent, uint64_t totalBytes, double elapsedSeconds);

// A byte count for people: "512 bytes", "3.4 KiB", "1.17 GiB".
std::string FormatBytes(uint64_t bytes);
