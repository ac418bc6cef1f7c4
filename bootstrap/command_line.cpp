// The package's command line.
#include "bootstrap/command_line.h"

#include "common/text_buffer.h"
#include "format/package_settings.h"
#include "wizard/wizard_text.h"

#include <iterator>
#include <wchar.h>

const wchar_t kCommandLineUsageText[] =
    L"Usage: PACKAGE [/S] [/O=skip] [/LOG=FILE] [/D=FOLDER]\n"
    L"\n"
    L"/S  installs without any window; the exit code tells the outcome.\n"
    L"/O=skip  keeps the files that are already there.\n"
    L"/LOG=FILE  writes one line per file written, skipped or failed, and per error.\n"
    L"/D=FOLDER  the destination, a full path. It comes last: the rest of the command line is "
    L"the folder, in one pair of quotes or without.\n"
    L"/?  shows this text.";

namespace {

const wchar_t kUnknownSwitch[] = L"This switch is not known";
const wchar_t kBadDestination[] =
    L"/D= takes a full path (C:\\Folder or \\\\server\\share\\Folder) of at most 32000 characters, "
    L"in one pair of quotes or without";
const wchar_t kBadOverwrite[] = L"/O= takes only skip";
const wchar_t kBadLog[] = L"/LOG= takes a file name";

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

const wchar_t* SkipBlanks(const wchar_t* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

bool EqualsNoCase(const wchar_t* text, const wchar_t* other) {
  return StartsWithNoCase(text, other) && wcslen(text) == wcslen(other);
}

// Characters Windows does not take in a path, besides the drive's ':'.
bool IsPathUnit(wchar_t c) {
  return c >= L' ' && c != 0x7F && c != L'<' && c != L'>' && c != L'"' && c != L'|' &&
         c != L'?' && c != L'*';
}

bool IsUsableDestination(const wchar_t* folder) {
  size_t length = wcslen(folder);
  if (length == 0 || length > kMaxDestinationUnits || !IsFullPath(folder)) return false;
  for (size_t i = 0; i < length; ++i) {
    if (!IsPathUnit(folder[i]) || (folder[i] == L':' && i != 1)) return false;
  }
  return true;
}

// Reads one switch up to the first blank outside quotes into token (capacity units), quotes
// removed; returns where reading stopped. False in *fits when the switch did not fit.
const wchar_t* ReadSwitch(const wchar_t* p, wchar_t* token, size_t capacity, bool* fits) {
  size_t length = 0;
  bool quoted = false;
  *fits = true;
  for (; *p != L'\0' && (quoted || !IsBlank(*p)); ++p) {
    if (*p == L'"') {
      quoted = !quoted;
      continue;
    }
    if (length + 1 < capacity) {
      token[length++] = *p;
    } else {
      *fits = false;
    }
  }
  token[length] = L'\0';
  return p;
}

void NoteFault(CommandLine* line, const wchar_t* fault, const wchar_t* which) {
  if (line->fault != nullptr) return;
  line->fault = fault;
  CopyText(line->faultSwitch, std::size(line->faultSwitch), which);
}

// Takes the rest of the command line as /D='s folder: as it stands, or inside one pair of quotes
// around all of it. A folder's name cannot hold a quote, so a quote left inside is refused with
// the other characters Windows does not take.
void TakeDestination(const wchar_t* rest, CommandLine* line) {
  wchar_t* folder = line->destination;
  bool fits = CopyText(folder, std::size(line->destination), rest);
  size_t length = wcslen(folder);
  while (length > 0 && IsBlank(folder[length - 1])) folder[--length] = L'\0';
  if (fits && length >= 2 && folder[0] == L'"' && folder[length - 1] == L'"') {
    length -= 2;
    wmemmove(folder, folder + 1, length);
    folder[length] = L'\0';
  }
  if (!fits || !IsUsableDestination(line->destination)) {
    wchar_t which[kNameBufferUnits] = L"/D=";
    AppendText(which, std::size(which), rest);
    NoteFault(line, kBadDestination, which);
    line->destination[0] = L'\0';
  }
}

void TakeSwitch(const wchar_t* token, bool fits, CommandLine* line, bool* usage) {
  if (EqualsNoCase(token, L"/S")) {
    line->silent = true;
  } else if (EqualsNoCase(token, L"/?")) {
    *usage = true;
  } else if (StartsWithNoCase(token, L"/O=")) {
    if (EqualsNoCase(token + 3, L"skip")) {
      line->keepExisting = true;
    } else {
      NoteFault(line, kBadOverwrite, token);
    }
  } else if (StartsWithNoCase(token, L"/LOG=")) {
    if (token[5] == L'\0' || !fits ||
        !CopyText(line->logPath, std::size(line->logPath), token + 5)) {
      line->logPath[0] = L'\0';
      NoteFault(line, kBadLog, token);
    }
  } else {
    NoteFault(line, kUnknownSwitch, token);
  }
}

}  // namespace

bool HasOptionWord(const wchar_t* options, const wchar_t* word) {
  size_t wordLength = wcslen(word);
  for (const wchar_t* p = SkipBlanks(options); *p != L'\0'; p = SkipBlanks(p)) {
    const wchar_t* start = p;
    while (*p != L'\0' && !IsBlank(*p)) ++p;
    if (static_cast<size_t>(p - start) == wordLength && wcsncmp(start, word, wordLength) == 0) {
      return true;
    }
  }
  return false;
}

const wchar_t* CommandArguments(const wchar_t* commandLine) {
  const wchar_t* p = commandLine;
  if (*p == L'"') {
    ++p;
    while (*p != L'\0' && *p != L'"') ++p;
    if (*p == L'"') ++p;
  } else {
    while (*p != L'\0' && !IsBlank(*p)) ++p;
  }
  return SkipBlanks(p);
}

int ParseCommandLine(const wchar_t* arguments, CommandLine* line) {
  *line = CommandLine();
  bool usage = false;
  for (const wchar_t* p = SkipBlanks(arguments); *p != L'\0'; p = SkipBlanks(p)) {
    if (StartsWithNoCase(p, L"/D=")) {
      TakeDestination(p + 3, line);
      break;
    }
    // A switch is never longer than /LOG= and a path.
    wchar_t token[kPathBufferUnits + 8];
    bool fits = true;
    p = ReadSwitch(p, token, std::size(token), &fits);
    TakeSwitch(token, fits, line, &usage);
  }
  if (line->fault != nullptr) return kCommandLineInvalid;
  return usage ? kCommandLineUsage : kCommandLineRun;
}
