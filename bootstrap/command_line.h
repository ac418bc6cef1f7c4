// The command line of a package built to accept one (kvpack --unattended); a package built
// without it reads none. Switches, in any case, separated by blanks:
//   /S          install without any window
//   /D=FOLDER   the destination: a full path, the rest of the command line, taken literally
//               (one pair of quotes around all of it is taken off)
//   /O=skip     keep files that already exist
//   /LOG=FILE   write the run's log (quotes around a name with blanks)
//   /?          show the usage
// Pure logic over the text; SfxMain acts on the result.
#pragma once

#include <stddef.h>

#include "format/buffer_sizes.h"

// The exit code of a command line the package does not understand: the system's
// ERROR_INVALID_PARAMETER.
constexpr int kExitBadCommandLine = 87;

enum CommandLineResult : int {
  kCommandLineRun,      // go on with what the switches asked
  kCommandLineUsage,    // /?: show the usage and end
  kCommandLineInvalid,  // not understood: end with kExitBadCommandLine
};

struct CommandLine {
  bool silent;                            // /S
  bool keepExisting;                      // /O=skip
  wchar_t destination[kPathBufferUnits];  // /D=, trailing blanks and enclosing quotes dropped;
                                          // empty when not given
  wchar_t logPath[kPathBufferUnits];      // /LOG= as given; empty when not given
  // For a command line not understood: why, and the switch (cut to fit).
  const wchar_t* fault;
  wchar_t faultSwitch[kNameBufferUnits];
};

// The usage text, shown for /? and after the reason when a command line is not understood.
extern const wchar_t kCommandLineUsageText[];

// Whether the space-separated words of options (the stub's package options) hold word.
bool HasOptionWord(const wchar_t* options, const wchar_t* word);

// What follows the program's name (quoted or not) in a full command line, blanks skipped.
const wchar_t* CommandArguments(const wchar_t* commandLine);

// Reads arguments into *line, which it clears first. kCommandLineInvalid for an unknown switch,
// a /D= that is not a full path of at most kMaxDestinationUnits units without the characters
// Windows refuses in paths, a /O= other than skip, a /LOG= without a name or too long for a
// PathBuffer; line->fault and faultSwitch say which. Every switch is read also after a fault, so
// that silent tells whether /S was given.
int ParseCommandLine(const wchar_t* arguments, CommandLine* line);
