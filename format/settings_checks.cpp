// The rules of the package settings' texts, as kvpack checks them.
#include "format/package_settings.h"

#include "format/entry_names.h"
#include "format/utf_text.h"

namespace {

// "MYDOCDIR, LOCALAPPDATA, ...", for messages.
std::string FolderVariableList() {
  std::string list;
  for (size_t v = 0; v < kFolderVariableCount; ++v) {
    // Joins the names with ", " and puts no separator before the first name.
    list += (v == 0 ? "" : ", ") + std::string(kFolderVariables[v]);
  }
  return list;
}

// The most UTF-16 units one folder or file name holds on Windows' file systems.
constexpr size_t kMaxNameUnits = 255;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// ASCII letters, digits and '_' only, so "%A-B%" is not a reference.
bool IsNameUnit(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         c == u'_';
}

std::string Narrow(const std::u16string& text) { return Utf16ToUtf8(text); }


// The text as UTF-16; false for invalid UTF-8 and for control characters.
bool DecodeText(const std::string& text, std::u16string* units, std::string* reason) {
  if (!Utf8ToUtf16(text, units)) {
    *reason = "the text is not valid UTF-8";
    return false;
  }
  for (char16_t c : *units) {
    // This also rejects tab (0x09), so no text checked here can hold a tab.
    if (c < 0x20 || c == 0x7F) {
      *reason = "the text holds a control character";
      return false;
    }
  }
  return true;
}

// A reference "%NAME%" at units[at] (NAME of letters, digits and '_'): its name's length, or 0
// when the '%' there starts none.
size_t ReferenceAt(const std::u16string& units, size_t at) {
  if (units[at] != u'%') return 0;
  size_t end = at + 1;
  while (end < units.size() && IsNameUnit(units[end])) ++end;
  // "%LOCALAPPDATA%\x" at 0: end stops at index 13, which holds '%', so the result is 12. "%%" and
  // "%abc" with no closing '%' give 0.
  if (end == at + 1 || end >= units.size() || units[end] != u'%') return 0;
  return end - at - 1;
}

// Checks one folder or file name of a path.
bool CheckName(const std::u16string& name, std::string* reason) {
  // The rules are tried in order, and the reason comes from the first one that fails.
  if (name == u"." || name == u"..") {
    *reason = "\"" + Narrow(name) + "\" is not allowed in the path; name the folders themselves";
    return false;
  }
  for (char16_t c : name) {
    if (c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*') {
      *reason = "the name \"" + Narrow(name) +
                "\" holds a character Windows does not allow in names (< > : \" | ? *)";
      return false;
    }
  }
  if (name.size() > kMaxNameUnits) {
    *reason = "the name \"" + Narrow(name.substr(0, 16)) + "...\" has " + Decimal(name.size()) +
              " UTF-16 units; a Windows name holds at most " + Decimal(kMaxNameUnits);
    return false;
  }
  // Callers pass only non-empty names, so back() has an element.
  if (name.back() == u'.' || name.back() == u' ') {
    *reason = "the name \"" + Narrow(name) + "\" ends with a dot or a blank, which Windows drops";
    return false;
  }
  if (IsReservedDeviceName(name.data(), name.size())) {
    *reason = "\"" + Narrow(name) + "\" is a device name, which Windows does not allow as a name";
    return false;
  }
  return true;
}

// Checks the names of path[from..]: separated by '\' or '/', none empty (a final separator
// aside).
bool CheckNames(const std::u16string& path, size_t from, std::string* reason) {
  size_t start = from;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    // A separator at from, or two separators in a row, give an empty name. A final separator ends
    // the loop with start past the end, so it is accepted.
    if (end == start) {
      *reason = "the path \"" + Narrow(path) + "\" has an empty name between two separators";
      return false;
    }
    if (!CheckName(path.substr(start, end - start), reason)) return false;
    start = end + 1;
  }
  return true;
}

// The end of a full path's root ("C:\" or "\\server\share"), or 0 when path has none.
size_t RootEnd(const std::u16string& path, std::string* reason) {
  bool letter = path.size() >= 2 && ((path[0] >= u'A' && path[0] <= u'Z') ||
                                     (path[0] >= u'a' && path[0] <= u'z'));
  if (letter && path[1] == u':') {
    // "C:" alone or "C:x" give 0, so a drive-relative path is not a full path.
    if (path.size() == 2 || !IsSeparator(path[2])) return 0;
    return 3;
  }
  if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return 0;
  if (path.size() > 2 && (path[2] == u'?' || path[2] == u'.')) {
    *reason = "give the folder without the \\\\?\\ or \\\\.\\ prefix";
    return 0;
  }
  // Server and share, each a name.
  size_t at = 2;
  // For "\\srv\share\apps", server "srv" ends at 5 and share ends at 11, so the result is 12, the
  // first unit after the share's separator. For "\\srv\share" (11 units), at becomes 12, so the
  // size 11 is returned.
  for (int part = 0; part < 2; ++part) {
    size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    // An empty server or share name gives 0 with the reason left empty.
    if (end == at) return 0;
    if (!CheckName(path.substr(at, end - at), reason)) return 0;
    at = end + 1;
  }
  return at > path.size() ? path.size() : at;
}

bool CheckProgramPath(const std::u16string& program, std::string* reason) {
  if (program.empty()) {
    *reason = "the command names no program";
    return false;
  }
  if (program.size() > kMaxDestinationUnits) {
    *reason = "the program path has more than " + Decimal(kMaxDestinationUnits) + " units";
    return false;
  }
  bool variable = false;
  // A known folder variable anywhere in the path marks it. An unknown "%X%" does not, and
  // CheckName does not reject '%'.
  for (size_t i = 0; i < program.size(); ++i) {
    size_t length = ReferenceAt(program, i);
    if (length != 0 && IsFolderVariableName(program.data() + i + 1, length)) variable = true;
  }
  bool drive = program.size() >= 2 && program[1] == u':' &&
               ((program[0] >= u'A' && program[0] <= u'Z') || (program[0] >= u'a' && program[0] <= u'z'));
  // The ':' message is given only when no other absolute form applies. "C:x.exe" counts as a drive
  // and gets the message below, while "a:b.exe" gets this one.
  if (!drive && !IsSeparator(program[0]) && !variable && program.find(u':') != std::u16string::npos) {
    *reason = "the program \"" + Narrow(program) + "\" holds a ':', which Windows allows in no " +
              "file name (after a file name it would name a stream of that file)";
    return false;
  }
  if (IsSeparator(program[0]) || drive || variable) {
    *reason = "the program \"" + Narrow(program) +
              "\" must lie below the destination folder: give its path relative to it "
              "(bin\\program.exe)";
    return false;
  }
  // SplitRunCommand has already removed the outer quotes, so any quote here lies inside the path.
  if (program.find(u'"') != std::u16string::npos) {
    *reason = "the program \"" + Narrow(program) + "\" holds a quote; put the whole program path "
              "between quotes when it has blanks";
    return false;
  }
  // CheckNames accepts a final separator, so "bin\" is caught here instead.
  if (IsSeparator(program.back())) {
    *reason = "the program \"" + Narrow(program) + "\" names a folder, not a file";
    return false;
  }
  return CheckNames(program, 0, reason);
}

bool CheckArguments(const std::u16string& arguments, std::string* reason) {
  // Only the length is judged; DecodeText has already rejected control characters.
  if (arguments.size() > kMaxArgumentUnits) {
    *reason = "the arguments have more than " + Decimal(kMaxArgumentUnits) + " units";
    return false;
  }
  return true;
}

}  // namespace

bool CheckDestinationText(const std::string& text, std::string* reason) {
  std::u16string path;
  if (!DecodeText(text, &path, reason)) return false;
  if (path.empty()) {
    *reason = "the destination is empty";
    return false;
  }
  if (path.size() > kMaxDestinationUnits) {
    *reason = "the destination has " + Decimal(path.size()) + " UTF-16 units, more than the " +
              Decimal(kMaxDestinationUnits) + " the destination page holds";
    return false;
  }
  // A valid reference must stand at index 0. Setting i to namesFrom - 1 lets the loop resume after
  // the closing '%'. For "%LOCALAPPDATA%\Programs", namesFrom is 14. A later unknown "%X%" is
  // reported as not a folder variable before its position is judged.
  size_t namesFrom = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    size_t length = ReferenceAt(path, i);
    if (length == 0) continue;
    std::string name = Narrow(path.substr(i + 1, length));
    if (!IsFolderVariableName(path.data() + i + 1, length)) {
      *reason = "%" + name + "% is not one of the folder variables (" + FolderVariableList() + ")";
      return false;
    }
    if (i != 0) {
      *reason = "the folder variable %" + name + "% can only stand at the start of the destination";
      return false;
    }
    namesFrom = length + 2;
    i = namesFrom - 1;
  }
  if (namesFrom != 0) {
    // "%LOCALAPPDATA%" alone passes: namesFrom equals the size, and CheckNames starts past the
    // end. "%LOCALAPPDATA%x" fails.
    if (namesFrom < path.size() && !IsSeparator(path[namesFrom])) {
      *reason = "a separator must follow the folder variable: %" +
                Narrow(path.substr(1, namesFrom - 2)) + "%\\...";
      return false;
    }
    // The + 1 skips the separator, so "%V%\\a" with two separators reports an empty name.
    return CheckNames(path, namesFrom + 1, reason);
  }
  // Cleared so that a 0 from RootEnd with no reason can be told apart from a 0 that comes with
  // RootEnd's own reason.
  reason->clear();
  size_t root = RootEnd(path, reason);
  if (root == 0) {
    if (reason->empty()) {
      *reason = "\"" + text + "\" is not a full path: begin it with a drive (C:\\...), a share "
                "(\\\\server\\share\\...) or a folder variable (%LOCALAPPDATA%\\...)";
    }
    return false;
  }
  // A bare root such as "C:\" has no names after it and is accepted.
  return CheckNames(path, root, reason);
}

bool SplitRunCommand(const std::string& command, std::string* program, std::string* arguments,
                     std::string* reason) {
  std::u16string units;
  if (!DecodeText(command, &units, reason)) return false;
  size_t at = 0;
  while (at < units.size() && IsBlank(units[at])) ++at;
  std::u16string name;
  // A quoted program keeps its blanks: "\"Program Files\a.exe\" -x" gives "Program Files\a.exe"
  // with arguments "-x". Without a quote, the program ends at the first blank.
  if (at < units.size() && units[at] == u'"') {
    size_t close = units.find(u'"', at + 1);
    if (close == std::u16string::npos) {
      *reason = "the quote before the program has no closing quote";
      return false;
    }
    name = units.substr(at + 1, close - at - 1);
    at = close + 1;
    // "\"a.exe\"x" is rejected, so the closing quote cannot run into more text.
    if (at < units.size() && !IsBlank(units[at])) {
      *reason = "a blank must follow the program's closing quote";
      return false;
    }
  } else {
    size_t end = at;
    while (end < units.size() && !IsBlank(units[end])) ++end;
    name = units.substr(at, end - at);
    at = end;
  }
  while (at < units.size() && IsBlank(units[at])) ++at;
  std::u16string rest = units.substr(at);
  while (!rest.empty() && IsBlank(rest.back())) rest.pop_back();
  // Both checks run before anything is stored, so on failure *program and *arguments keep their
  // old values.
  if (!CheckProgramPath(name, reason) || !CheckArguments(rest, reason)) return false;
  *program = Narrow(name);
  *arguments = Narrow(rest);
  return true;
}

bool CheckRunCaption(const std::string& caption, std::string* reason) {
  std::u16string units;
  if (!DecodeText(caption, &units, reason)) return false;
  if (units.empty()) {
    *reason = "the caption is empty";
    return false;
  }
  // The length counts UTF-16 units, so a character outside the BMP counts as two.
  if (units.size() > kMaxCaptionUnits) {
    *reason = "the caption has " + Decimal(units.size()) + " UTF-16 units, more than the " +
              Decimal(kMaxCaptionUnits) + " a check box shows";
    return false;
  }
  return true;
}

bool CheckPackageSettings(const PackageSettings& settings, std::string* reason) {
  // An empty destination is skipped, since it stands for the default. Otherwise the reason is
  // prefixed with the destination text.
  if (!settings.destination.empty() && !CheckDestinationText(settings.destination, reason)) {
    *reason = "the destination \"" + settings.destination + "\": " + *reason;
    return false;
  }
  // Only counted tasks are checked: the caption first, then the stored program path, then the
  // arguments. This judges texts that ReadSettingsFile took as they stood.
  for (size_t t = 0; t < settings.taskCount && t < kMaxRunTasks; ++t) {
    const RunTask& task = settings.tasks[t];
    std::u16string program, arguments;
    if (!CheckRunCaption(task.caption, reason) || !DecodeText(task.program, &program, reason) ||
        !CheckProgramPath(program, reason) || !DecodeText(task.arguments, &arguments, reason) ||
        !CheckArguments(arguments, reason)) {
      *reason = "run task " + Decimal(t + 1) + ": " + *reason;
      return false;
    }
  }
  return true;
}
