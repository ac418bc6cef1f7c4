// The settings a package author gives kvpack beyond the files: the destination shown first, a
// fixed destination and up to two programs to run after the installation. They travel in a data
// file of the runtime data set, which kvpack writes and the runtime library reads when it starts;
// this holds its format and the rules of the texts in it. Portable.
//
// The file: UTF-8 without a byte-order mark, every line ended by CR LF, the first line
// "[KVSettings]", then one "Key=value" line per setting given, the value taken literally to the
// line end:
//   Destination=%USERPROGRAMS%\Acme        the destination shown first
//   FixedDestination=1                     the destination cannot be changed
//   Task1Caption=Start Acme                run task 1 (and 2): the final page's box caption,
//   Task1Program=bin\acme.exe              the program below the destination folder,
//   Task1Arguments=--first-run             its arguments (the line may be absent),
//   Task1Ticked=1                          and "1" when the box starts ticked (may be absent)
// Texts are literal except for references to the folder variables ("%LOCALAPPDATA%"), which the
// runtime library defines from the system's folders.
#pragma once

#include <stddef.h>

#include <string>

#include "format/folder_variables.h"

// The runtime data set's member; only a package built with one of the settings carries it.
constexpr char kSettingsFileName[] = "kvsettings.dat";
constexpr char kSettingsHeader[] = "[KVSettings]";

// The word in the stub's package options (string-table entry 6) that makes a package read its
// command line (/S, /D=, /O=skip, /LOG=). A macro, so that the stub can have it as L"" too.
#define KV_OPTION_UNATTENDED "unattended"

constexpr size_t kMaxRunTasks = 2;
// A run-task caption is one line of a check box on the final page.
constexpr size_t kMaxCaptionUnits = 259;
// The longest destination: the system takes paths of up to 32767 units, and a destination of at
// most 32000 leaves room for the extended-length prefix and the names below it. A destination
// text, before its variable is replaced, and a program path below the destination stay within
// that.
constexpr size_t kMaxDestinationUnits = 32000;
// Arguments handed to the program; the system takes command lines of up to 32767 characters.
constexpr size_t kMaxArgumentUnits = 8191;

struct RunTask {
  std::string caption;
  std::string program;    // relative to the destination folder
  std::string arguments;  // may be empty
  bool ticked = false;
};

struct PackageSettings {
  std::string destination;  // empty: the documents folder, as without settings
  bool fixedDestination = false;
  RunTask tasks[kMaxRunTasks];
  size_t taskCount = 0;
};

// The decimal text of a count, for messages (std::to_string would bring a whole printf into the
// runtime library).
std::string Decimal(size_t value);

// True when any setting differs from a package built without them.
bool HasPackageSettings(const PackageSettings& settings);

// Checks a destination text (UTF-8): a full path ("C:\...", "\\server\share\...") or a folder
// variable followed by a path below it ("%LOCALAPPDATA%\Programs\Acme"), with names Windows can
// create, at most kMaxDestinationUnits units. False with *reason saying what is wrong.
bool CheckDestinationText(const std::string& text, std::string* reason);
// Splits a run-task command into the program and its arguments: the program is the first word,
// or the text between the first pair of quotes when the command starts with one; the arguments
// are what follows the blanks after it. The program must be a relative path below the
// destination folder (no drive, no leading separator, no "..", no folder variable) with names
// Windows can create. False with *reason saying what is wrong.
bool SplitRunCommand(const std::string& command, std::string* program, std::string* arguments,
                     std::string* reason);
// Checks a run-task caption: not empty, no control characters, at most kMaxCaptionUnits units.
bool CheckRunCaption(const std::string& caption, std::string* reason);

// Checks every text of the settings as kvpack's options are checked; false with *reason naming
// the setting and what is wrong.
bool CheckPackageSettings(const PackageSettings& settings, std::string* reason);

// The file's bytes for the settings.
std::string FormatSettingsFile(const PackageSettings& settings);
// Reads the file's bytes: the header line, known keys each at most once, flags of 1 or 0, run
// tasks with caption and program, the second only with the first. The texts are taken as they
// stand (CheckPackageSettings judges them). False with *reason, naming the line, for a file that
// is not in the format.
bool ReadSettingsFile(const std::string& bytes, PackageSettings* settings, std::string* reason);
