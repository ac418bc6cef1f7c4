// The package settings' file format.
#include "format/package_settings.h"

namespace {

// One accepted key: its exact name, the run task it belongs to (task selects tasks[task - 1]), and
// the member TakeValue writes.
struct Key {
  const char* name;
  int task;  // 0 for the package's own settings, else the run task's number
  enum Field { kDestination, kFixed, kCaption, kProgram, kArguments, kTicked } field;
};

// The order of this table gives the index of each key's flag in the seen array of ReadSettingsFile
// and CountRunTasks. Names are compared exactly and are case-sensitive. A new key needs a Field
// value and a case in TakeValue.
const Key kKeys[] = {
    {"Destination", 0, Key::kDestination},  {"FixedDestination", 0, Key::kFixed},
    {"Task1Caption", 1, Key::kCaption},     {"Task1Program", 1, Key::kProgram},
    {"Task1Arguments", 1, Key::kArguments}, {"Task1Ticked", 1, Key::kTicked},
    {"Task2Caption", 2, Key::kCaption},     {"Task2Program", 2, Key::kProgram},
    {"Task2Arguments", 2, Key::kArguments}, {"Task2Ticked", 2, Key::kTicked},
};
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

// Stores one line's value as it stands; false with *reason for a flag other than 1 or 0.
bool TakeValue(const Key& key, const std::string& value, PackageSettings* settings,
               std::string* reason) {
  // The table pairs task 0 only with kDestination and kFixed, so the cases that use task never see
  // the null pointer.
  RunTask* task = key.task != 0 ? &settings->tasks[key.task - 1] : nullptr;
  switch (key.field) {
    case Key::kDestination: settings->destination = value; return true;
    case Key::kCaption: task->caption = value; return true;
    case Key::kProgram: task->program = value; return true;
    case Key::kArguments: task->arguments = value; return true;
    case Key::kFixed:
    case Key::kTicked:
      // Only the exact texts "1" and "0" pass: "true", " 1" and an empty value fail.
      if (value != "1" && value != "0") {
        *reason = "the value must be 1 or 0";
        return false;
      }
      if (key.field == Key::kFixed) {
        settings->fixedDestination = value == "1";
      } else {
        task->ticked = value == "1";
      }
      return true;
  }
  // Reached only for a field value outside the enum.
  return false;
}

// Counts the run tasks the file gives: a task is given by its caption and program; the second
// only after the first.
bool CountRunTasks(const bool seen[kKeyCount], PackageSettings* settings, std::string* reason) {
  for (size_t t = 0; t < kMaxRunTasks; ++t) {
    bool any = false, complete = true;
    // Gathers, for task t + 1, whether any of its keys appeared and whether both its caption and
    // its program did.
    for (size_t k = 0; k < kKeyCount; ++k) {
      if (kKeys[k].task != static_cast<int>(t + 1)) continue;
      any = any || seen[k];
      if (kKeys[k].field == Key::kCaption || kKeys[k].field == Key::kProgram) {
        complete = complete && seen[k];
      }
    }
    if (!any) continue;
    // taskCount holds the number of tasks accepted so far. With Task2 keys and no Task1 keys, t is
    // 1 while taskCount is 0, so the error says the task comes without the one before it. With
    // only Task1Ticked, complete is false, so the error says the task lacks its caption or
    // program.
    if (!complete || settings->taskCount != t) {
      *reason = "run task " + Decimal(t + 1) + (complete ? " is given without the one before it"
                                                        : " lacks its caption or program");
      return false;
    }
    settings->taskCount = t + 1;
  }
  return true;
}

}  // namespace

std::string Decimal(size_t value) {
  std::string digits;
  do {
    // Digits are put in front one at a time: 305 gives "5", then "05", then "305". The do-while
    // makes 0 give "0".
    digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

bool HasPackageSettings(const PackageSettings& settings) {
  return !settings.destination.empty() || settings.fixedDestination || settings.taskCount != 0;
}

std::string FormatSettingsFile(const PackageSettings& settings) {
  std::string text = std::string(kSettingsHeader) + "\r\n";
  auto line = [&text](const std::string& key, const std::string& value) {
    text += key + "=" + value + "\r\n";
  };
  // Only values that differ from the defaults are written, which matches HasPackageSettings.
  // Caption and program are always written for each counted task, because CountRunTasks requires
  // both.
  if (!settings.destination.empty()) line("Destination", settings.destination);
  if (settings.fixedDestination) line("FixedDestination", "1");
  // The kMaxRunTasks bound keeps a taskCount that is too large from indexing past the array.
  for (size_t i = 0; i < settings.taskCount && i < kMaxRunTasks; ++i) {
    const RunTask& task = settings.tasks[i];
    std::string prefix = "Task" + Decimal(i + 1);
    line(prefix + "Caption", task.caption);
    line(prefix + "Program", task.program);
    if (!task.arguments.empty()) line(prefix + "Arguments", task.arguments);
    if (task.ticked) line(prefix + "Ticked", "1");
  }
  return text;
}

bool ReadSettingsFile(const std::string& bytes, PackageSettings* settings, std::string* reason) {
  *settings = PackageSettings();
  bool seen[kKeyCount] = {};
  size_t at = 0;
  size_t number = 0;
  // The file is UTF-8 like everything kvpack writes; its texts are checked by
  // CheckPackageSettings.
  while (at < bytes.size()) {
    ++number;
    // A last line without CR LF, or a lone CR or LF inside a line, is rejected. For example,
    // "A=1\n" finds no CR LF, so end is npos.
    size_t end = bytes.find("\r\n", at);
    std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::string where = "line " + Decimal(number) + ": ";
    if (end == std::string::npos || line.find_first_of("\r\n") != std::string::npos) {
      *reason = where + "does not end with CR LF";
      return false;
    }
    // When the file ends exactly after a CR LF, at reaches bytes.size() and the loop stops.
    at = end + 2;
    if (number == 1) {
      if (line != kSettingsHeader) {
        *reason = where + "the file does not begin with " + kSettingsHeader;
        return false;
      }
      continue;
    }
    size_t equals = line.find('=');
    std::string name = line.substr(0, equals);
    size_t k = 0;
    while (k < kKeyCount && (equals == std::string::npos || name != kKeys[k].name)) ++k;
    if (k == kKeyCount) {
      *reason = where + "\"" + name + "\" is not a setting";
      return false;
    }
    if (seen[k]) {
      *reason = where + name + " is given twice";
      return false;
    }
    seen[k] = true;
    // The value is everything after the first '=', so "Task1Arguments=a=b" stores "a=b". The
    // reason is then prefixed with the line and the key.
    if (!TakeValue(kKeys[k], line.substr(equals + 1), settings, reason)) {
      *reason = where + name + ": " + *reason;
      return false;
    }
  }
  // number stays 0 only for empty bytes, since each pass counts a line. A file holding just the
  // header is accepted and gives default settings.
  if (number == 0) {
    *reason = "the file is empty";
    return false;
  }
  // Task completeness is judged after all lines are read, because keys may come in any order.
  return CountRunTasks(seen, settings, reason);
}
