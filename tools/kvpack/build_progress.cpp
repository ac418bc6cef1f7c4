// kvpack build's phase lines and progress line.
#include "build_progress.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "printable.h"

ReportMode ChooseReportMode(bool quiet) {
  if (quiet) return ReportMode::kQuiet;
  const char* term = getenv("TERM");
  // Terminal mode needs standard error to be a terminal, whatever r->out is later set to; an unset
  // TERM still counts as a terminal.
  if (isatty(fileno(stderr)) && (term == nullptr || strcmp(term, "dumb") != 0)) {
    return ReportMode::kTerminal;
  }
  return ReportMode::kLog;
}

static void CloseLine(BuildReporter* r) {
  // When a progress line is open, a newline ends it first, so the phase or note starts on its own
  // line instead of being overwritten by the next redraw.
  if (!r->lineOpen) return;
  fputc('\n', r->out);
  r->lineOpen = false;
}

void ReportPhase(BuildReporter* r, const std::string& text) {
  if (r->mode == ReportMode::kQuiet) return;
  CloseLine(r);
  fprintf(r->out, "kvpack: %s\n", Printable(text).c_str());
  fflush(r->out);
}

void ReportNote(BuildReporter* r, const std::string& text) {
  if (r->mode == ReportMode::kQuiet) return;
  CloseLine(r);
  fprintf(r->out, "kvpack: note: %s\n", Printable(text).c_str());
  fflush(r->out);
}

void BeginProgress(BuildReporter* r, uint64_t totalBytes) {
  r->totalBytes = totalBytes;
  r->started = std::chrono::steady_clock::now();
  // With -1, the percent that follows never equals it, so the 0% line is drawn at once.
  r->shownPercent = -1;
  ReportPercent(r, 0);
}

void ReportPercent(BuildReporter* r, unsigned percent) {
  // The line is redrawn only when the percent changes, so repeated reports of the same percent
  // cost nothing; kLog and kQuiet never draw it.
  if (r->mode != ReportMode::kTerminal || static_cast<int>(percent) == r->shownPercent) return;
  r->shownPercent = static_cast<int>(percent);
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - r->started;
  // Back to the start of the line, the new text, and the rest of the old one erased.
  fprintf(r->out, "\r%s\x1b[K", ProgressLine(percent, r->totalBytes, elapsed.count()).c_str());
  fflush(r->out);
  r->lineOpen = true;
}

void EndProgress(BuildReporter* r, bool completed) {
  if (r->mode != ReportMode::kTerminal) return;
  // An interrupted compression keeps its last percent on the line, which is then just ended.
  if (completed) ReportPercent(r, 100);
  CloseLine(r);
  fflush(r->out);
}

std::string FormatBytes(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // Division stops at TiB, so larger sizes show as many TiB.
  while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    value /= 1024;
    unit++;
  }
  char text[32];
  // Decimals shrink as the value grows, e.g. 1200 bytes gives "1.17 KiB" and 150.3 KiB gives "150
  // KiB".
  snprintf(text, sizeof text, value < 10 ? "%.2f %s" : value < 100 ? "%.1f %s" : "%.0f %s", value,
           kUnits[unit]);
  return text;
}

static std::string FormatDuration(double seconds) {
  // Rounds to the nearest second: 3725 s gives "1:02:05" and 125 s gives "2:05".
  long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

std::string ProgressLine(unsigned percent, uint64_t totalBytes, double elapsedSeconds) {
  if (percent > 100) percent = 100;
  // Splitting the total avoids overflowing totalBytes*percent yet gives the same floor: with 250
  // bytes at 40%, 2*40 + 50*40/100 = 100.
  uint64_t done = totalBytes / 100 * percent + totalBytes % 100 * percent / 100;
  char head[16];
  snprintf(head, sizeof head, "%3u%%", percent);
  std::string line = std::string(head) + "  " + FormatBytes(done) + " of " + FormatBytes(totalBytes);
  // Speed and time left need a measure: some bytes done and some time passed.
  if (done > 0 && elapsedSeconds >= 0.5) {
    double speed = static_cast<double>(done) / elapsedSeconds;
    line += "  " + FormatBytes(static_cast<uint64_t>(speed)) + "/s";
    if (percent < 100) {
      // Time left assumes the average speed so far holds for the bytes remaining.
      line += "  " + FormatDuration(static_cast<double>(totalBytes - done) / speed) + " left";
    }
  }
  return line;
}
