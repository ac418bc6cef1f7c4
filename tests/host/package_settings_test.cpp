// The package settings' rules and file format, natively: which destinations and run-task
// commands kvpack takes and why it refuses the others, and the settings file written and read
// back.
#include "format/package_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One destination text and a fragment of the reason expected when it is refused; the test matches
// by substring, so the wording around the fragment may change without breaking a case.
struct TextCase {
  const char* name;
  const char* text;
  const char* reasonPart;  // nullptr: accepted
};

// Lets googletest print a failing parameter by its case name instead of dumping the struct's
// bytes; the other two case structs below have the same overload.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class DestinationTextTest : public ::testing::TestWithParam<TextCase> {};

// An accepted text prints the reason only if the check refused it. A refused text must produce a
// reason that contains the case's fragment.
TEST_P(DestinationTextTest, IsTakenOrRefusedWithTheReason) {
  const TextCase& c = GetParam();
  std::string reason;
  bool taken = CheckDestinationText(c.text, &reason);
  if (c.reasonPart == nullptr) {
    EXPECT_TRUE(taken) << reason;
  } else {
    EXPECT_FALSE(taken);
    EXPECT_NE(std::string::npos, reason.find(c.reasonPart)) << reason;
  }
}

// The longest destination, in names of 255 units and a shorter last one.
std::string LongestDestination() {
  // Starts from "C:", adds names of 255 units while a whole one still fits, then one shorter name
  // that brings the length to exactly kMaxDestinationUnits. For a limit of 600 the path would grow
  // from 2 to 258 to 514 units; another 256 would pass 600, so the last name gets 600 - 514 - 1 =
  // 85 units. All characters are ASCII, so bytes and UTF-16 units agree.
  std::string path = "C:";
  while (path.size() + 256 <= kMaxDestinationUnits) path += "\\" + std::string(255, 'd');
  path += "\\" + std::string(kMaxDestinationUnits - path.size() - 1, 'd');
  return path;
}
const std::string kLongest = LongestDestination();
// One unit past the limit, which must be refused.
const std::string kTooLong = kLongest + "d";
// The 255-unit name is followed by "\x", so the per-name limit is tested on an inner component and
// not only on the last one.
const std::string kName255 = "C:\\" + std::string(255, 'n') + "\\x";
// The over-long name follows a folder variable, which shows that the per-name rule still applies
// after the variable.
const std::string kName256 = "%APPDATA%\\" + std::string(256, 'n');

// The generator turns each case name into a test name. googletest needs these to be unique and to
// contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, DestinationTextTest,
    ::testing::Values(
        TextCase{"drive", "C:\\Apps\\Acme", nullptr},
        TextCase{"drive_root", "D:\\", nullptr},
        TextCase{"share", "\\\\server\\share\\Acme", nullptr},
        TextCase{"each_folder_variable", "%USERPROGRAMS%\\Acme", nullptr},
        TextCase{"variable_in_any_case", "%LocalAppData%\\Acme", nullptr},
        TextCase{"variable_alone", "%DESKTOPDIR%", nullptr},
        TextCase{"percent_and_hash_literal", "%APPDATA%\\C#%x #Next 100%", nullptr},
        TextCase{"lone_percents", "C:\\50% of 100%\\x", nullptr},
        TextCase{"non_ascii", "%MYDOCDIR%\\Ünïcode — 日本", nullptr},
        TextCase{"longest", kLongest.c_str(), nullptr},
        TextCase{"too_long", kTooLong.c_str(), "more than the 32000"},
        TextCase{"name_of_255", kName255.c_str(), nullptr},
        TextCase{"name_of_256", kName256.c_str(), "has 256 UTF-16 units; a Windows name holds at most 255"},
        TextCase{"empty", "", "empty"},
        TextCase{"relative", "Apps\\Acme", "is not a full path"},
        TextCase{"drive_relative", "C:Acme", "is not a full path"},
        TextCase{"rooted", "\\Acme", "is not a full path"},
        TextCase{"another_variable", "%PROGRAMFILES%\\Acme", "%PROGRAMFILES% is not one of the folder variables (MYDOCDIR, LOCALAPPDATA"},
        TextCase{"another_variable_later", "C:\\%APPTITLE%", "%APPTITLE% is not one of"},
        TextCase{"variable_not_at_the_start", "C:\\x\\%APPDATA%", "can only stand at the start"},
        TextCase{"two_variables", "%APPDATA%%LOCALAPPDATA%", "can only stand at the start"},
        TextCase{"variable_glued_to_a_name", "%APPDATA%Acme", "a separator must follow"},
        TextCase{"wildcard", "C:\\Ac*me", "does not allow"},
        TextCase{"stream", "%APPDATA%\\Acme:x", "does not allow"},
        TextCase{"trailing_dot", "C:\\Acme.\\bin", "ends with a dot or a blank"},
        TextCase{"device", "C:\\Apps\\NUL", "device name"},
        TextCase{"parent", "%APPDATA%\\..\\Acme", "is not allowed in the path"},
        TextCase{"empty_name", "C:\\Apps\\\\Acme", "empty name"},
        TextCase{"extended_prefix", "\\\\?\\C:\\Acme", "without the \\\\?\\"},
        TextCase{"control_character", "C:\\Ac\tme", "control character"},
        TextCase{"invalid_utf8", "C:\\\xC3", "not valid UTF-8"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// A file name of 256 units below a folder, for the per-name refusal of a run command's program.
const std::string kLongProgram = "bin\\" + std::string(256, 'n') + ".exe";

struct CommandCase {
  const char* name;
  const char* command;
  const char* program;    // nullptr: refused
  const char* arguments;  // or the part of the reason
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class RunCommandTest : public ::testing::TestWithParam<CommandCase> {};

// ASSERT_TRUE stops the case before it compares outputs from a split that refused the command. On
// refusal, the arguments field is searched for in the reason.
TEST_P(RunCommandTest, SplitsOrRefuses) {
  const CommandCase& c = GetParam();
  std::string program, arguments, reason;
  bool taken = SplitRunCommand(c.command, &program, &arguments, &reason);
  if (c.program != nullptr) {
    ASSERT_TRUE(taken) << reason;
    EXPECT_EQ(c.program, program);
    EXPECT_EQ(c.arguments, arguments);
  } else {
    EXPECT_FALSE(taken);
    EXPECT_NE(std::string::npos, reason.find(c.arguments)) << reason;
  }
}

// A quoted program loses its quotes, while quotes in the arguments are kept. Blanks around the
// command are trimmed, but blanks inside the arguments are kept ("a  b"). A '%' is literal in the
// program and in the arguments; a folder variable is refused only where it would put the program
// outside the destination.
INSTANTIATE_TEST_SUITE_P(
    Commands, RunCommandTest,
    ::testing::Values(
        CommandCase{"program_alone", "acme.exe", "acme.exe", ""},
        CommandCase{"program_below", "bin\\acme.exe --first-run", "bin\\acme.exe", "--first-run"},
        CommandCase{"quoted_program", "\"Acme Tools\\acme.exe\" /x \"two words\"",
                    "Acme Tools\\acme.exe", "/x \"two words\""},
        CommandCase{"blanks_around", "  acme.exe   a  b  ", "acme.exe", "a  b"},
        CommandCase{"document", "docs\\readme.txt", "docs\\readme.txt", ""},
        CommandCase{"variables_in_the_arguments", "acme.exe --data \"%APPDATA%\\Acme\" 100%",
                    "acme.exe", "--data \"%APPDATA%\\Acme\" 100%"},
        CommandCase{"percent_in_the_program", "50%.exe", "50%.exe", ""},
        CommandCase{"empty", "", nullptr, "names no program"},
        CommandCase{"absolute", "C:\\Windows\\notepad.exe", nullptr, "must lie below the destination"},
        CommandCase{"rooted", "\\acme.exe", nullptr, "must lie below the destination"},
        CommandCase{"share", "\\\\server\\share\\acme.exe", nullptr, "must lie below the destination"},
        CommandCase{"folder_variable", "%APPDATA%\\acme.exe", nullptr, "must lie below the destination"},
        CommandCase{"parent", "..\\acme.exe", nullptr, "is not allowed in the path"},
        CommandCase{"unclosed_quote", "\"Acme Tools\\acme.exe --x", nullptr, "no closing quote"},
        CommandCase{"quote_glued", "\"acme.exe\"--x", nullptr, "a blank must follow"},
        CommandCase{"quote_inside", "ac\"me.exe", nullptr, "holds a quote"},
        CommandCase{"folder", "bin\\", nullptr, "names a folder"},
        CommandCase{"device", "bin\\con.exe", nullptr, "device name"},
        CommandCase{"device_superscript", "bin\\COM\u00B2.exe", nullptr, "device name"},
        CommandCase{"device_port_0", "lpt0\\x.exe", nullptr, "device name"},
        CommandCase{"device_console", "conout$.exe", nullptr, "device name"},
        CommandCase{"stream", "x.exe:stream", nullptr, "holds a ':', which Windows allows in no file name"},
        CommandCase{"drive_relative", "C:acme.exe", nullptr, "must lie below the destination"},
        CommandCase{"name_of_256", kLongProgram.c_str(), nullptr, "a Windows name holds at most 255"}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// A caption must be non-empty and a single line. 259 units are taken and 260 are refused, with the
// limit named in the reason.
TEST(RunCaption, IsOneLineOfText) {
  std::string reason;
  EXPECT_TRUE(CheckRunCaption("Start Acme #1 at 100%", &reason)) << reason;
  EXPECT_FALSE(CheckRunCaption("", &reason));
  EXPECT_FALSE(CheckRunCaption("two\nlines", &reason));
  EXPECT_NE(std::string::npos, reason.find("control character")) << reason;
  EXPECT_TRUE(CheckRunCaption(std::string(259, 'c'), &reason));
  EXPECT_FALSE(CheckRunCaption(std::string(260, 'c'), &reason));
  EXPECT_NE(std::string::npos, reason.find("more than the 259")) << reason;
}

// The destination holds '#' and '%', and the arguments hold a quoted variable, so the round trip
// shows that the file writes them literally. The second task has empty arguments and is ticked.
PackageSettings FullSettings() {
  PackageSettings settings;
  settings.destination = "%USERPROGRAMS%\\Acme #1 100%";
  settings.fixedDestination = true;
  settings.tasks[0] = {"Start Acme", "bin\\acme.exe", "--first-run \"%APPDATA%\"", false};
  settings.tasks[1] = {"Read the notes", "notes.txt", "", true};
  settings.taskCount = 2;
  return settings;
}

TEST(SettingsFile, IsWrittenAndReadBack) {
  PackageSettings settings = FullSettings();
  std::string text = FormatSettingsFile(settings);
  // Every line ends with CR LF and the section header comes first. Task1Ticked is left out because
  // it is false, and Task2Arguments because it is empty. Reading back must turn those absent keys
  // into false and "".
  EXPECT_EQ("[KVSettings]\r\n"
            "Destination=%USERPROGRAMS%\\Acme #1 100%\r\n"
            "FixedDestination=1\r\n"
            "Task1Caption=Start Acme\r\n"
            "Task1Program=bin\\acme.exe\r\n"
            "Task1Arguments=--first-run \"%APPDATA%\"\r\n"
            "Task2Caption=Read the notes\r\n"
            "Task2Program=notes.txt\r\n"
            "Task2Ticked=1\r\n",
            text);
  PackageSettings read;
  std::string reason;
  // ReadSettingsFile checks only the file's format. The text rules are applied separately by
  // CheckPackageSettings, which is why a file can read correctly and still be refused later in
  // SettingsFile.TextsAreCheckedAsTheOptionsAre.
  ASSERT_TRUE(ReadSettingsFile(text, &read, &reason)) << reason;
  EXPECT_TRUE(CheckPackageSettings(read, &reason)) << reason;
  EXPECT_EQ(settings.destination, read.destination);
  EXPECT_TRUE(read.fixedDestination);
  ASSERT_EQ(2u, read.taskCount);
  for (size_t t = 0; t < 2; ++t) {
    EXPECT_EQ(settings.tasks[t].caption, read.tasks[t].caption);
    EXPECT_EQ(settings.tasks[t].program, read.tasks[t].program);
    EXPECT_EQ(settings.tasks[t].arguments, read.tasks[t].arguments);
    EXPECT_EQ(settings.tasks[t].ticked, read.tasks[t].ticked);
  }
}

TEST(SettingsFile, WithoutSettingsIsNotNeeded) {
  // Default settings count as none, but setting only fixedDestination is enough for
  // HasPackageSettings to report settings.
  EXPECT_FALSE(HasPackageSettings(PackageSettings()));
  PackageSettings fixedOnly;
  fixedOnly.fixedDestination = true;
  EXPECT_TRUE(HasPackageSettings(fixedOnly));
}

struct FileCase {
  const char* name;
  const char* bytes;
  const char* reasonPart;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class DamagedSettingsFileTest : public ::testing::TestWithParam<FileCase> {};

// Every damaged file must be refused, and its reason must contain the case's fragment.
TEST_P(DamagedSettingsFileTest, IsRefusedNamingTheLine) {
  PackageSettings settings;
  std::string reason;
  EXPECT_FALSE(ReadSettingsFile(GetParam().bytes, &settings, &reason));
  EXPECT_NE(std::string::npos, reason.find(GetParam().reasonPart)) << reason;
}

// A last line without CR LF is refused even though its setting is valid. A line with no '=' gets
// the same reason as an unknown key. A task needs both a caption and a program, and task 2 may not
// appear without task 1.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedSettingsFileTest,
    ::testing::Values(
        FileCase{"empty", "", "empty"},
        FileCase{"no_header", "Destination=C:\\x\r\n", "line 1: the file does not begin with"},
        FileCase{"lf_only", "[KVSettings]\nDestination=C:\\x\n", "line 1: does not end with CR LF"},
        FileCase{"last_line_open", "[KVSettings]\r\nFixedDestination=1", "line 2: does not end"},
        FileCase{"unknown_key", "[KVSettings]\r\nColour=blue\r\n", "line 2: \"Colour\" is not a setting"},
        FileCase{"no_equals", "[KVSettings]\r\nFixedDestination\r\n", "is not a setting"},
        FileCase{"twice", "[KVSettings]\r\nFixedDestination=1\r\nFixedDestination=1\r\n",
                 "line 3: FixedDestination is given twice"},
        FileCase{"flag_not_one_or_zero", "[KVSettings]\r\nFixedDestination=yes\r\n", "1 or 0"},
        FileCase{"task_without_program", "[KVSettings]\r\nTask1Caption=Go\r\n",
                 "run task 1 lacks its caption or program"},
        FileCase{"second_without_first",
                 "[KVSettings]\r\nTask2Caption=Go\r\nTask2Program=a.exe\r\n",
                 "run task 2 is given without the one before it"}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// A file in the format whose texts kvpack would not take: the check names the setting.
TEST(SettingsFile, TextsAreCheckedAsTheOptionsAre) {
  PackageSettings settings;
  std::string reason;
  // A relative destination passes the reader because the format check does not look at the text.
  ASSERT_TRUE(ReadSettingsFile("[KVSettings]\r\nDestination=Apps\\Acme\r\n", &settings, &reason));
  EXPECT_FALSE(CheckPackageSettings(settings, &reason));
  // The check's reason begins with the setting it refuses and then the text's own reason, so the
  // prefix is matched at position 0.
  EXPECT_EQ(0u, reason.find("the destination \"Apps\\Acme\": ")) << reason;
  ASSERT_TRUE(ReadSettingsFile("[KVSettings]\r\nTask1Caption=Go\r\nTask1Program=..\\x.exe\r\n",
                               &settings, &reason));
  EXPECT_FALSE(CheckPackageSettings(settings, &reason));
  // A refused task is named by its number, counted from 1, at the very start of the reason.
  EXPECT_EQ(0u, reason.find("run task 1: ")) << reason;
}

}  // namespace
