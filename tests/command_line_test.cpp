// The package's command line as pure logic: the program's name skipped, each switch read, /D=
// taking the rest of the line literally (one pair of quotes around it taken off), what is refused
// and why, and the option word that makes a package read its command line at all.
#include "bootstrap/command_line.h"
#include "format/package_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the table: the text after the program's name, the value ParseCommandLine must return,
// and what it must leave in each CommandLine field. The fields are checked even when the line is
// refused, so a row also fixes what switches around the fault still set. In
// "silent_after_a_fault", for example, /S follows the refused /Q and silent is still true.
struct LineCase {
  const char* name;
  const wchar_t* arguments;
  int result;
  bool silent;
  bool keepExisting;
  const wchar_t* destination;
  const wchar_t* logPath;
  const wchar_t* faultSwitch;  // the switch named for a line not understood
};

// Google Test finds this overload by argument-dependent lookup when it prints a parameter, so a
// failure names the row instead of printing its pointers.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, ReadsTheSwitches) {
  const LineCase& c = GetParam();
  CommandLine line;
  // Each row gets its own CommandLine. The return value is checked first, then every field,
  // whatever the result.
  EXPECT_EQ(c.result, ParseCommandLine(c.arguments, &line));
  EXPECT_EQ(c.silent, line.silent);
  EXPECT_EQ(c.keepExisting, line.keepExisting);
  EXPECT_EQ(std::wstring(c.destination), line.destination);
  EXPECT_EQ(std::wstring(c.logPath), line.logPath);
  EXPECT_EQ(std::wstring(c.faultSwitch), line.faultSwitch);
  // fault must be set exactly when the line is refused. For kCommandLineRun and kCommandLineUsage
  // it stays null, even when /? follows other switches.
  EXPECT_EQ(c.result == kCommandLineInvalid, line.fault != nullptr);
}

// The longest destination /D= takes, and one unit more.
const std::wstring kLongFolder = L"C:\\" + std::wstring(kMaxDestinationUnits - 3, L'f');
const std::wstring kTooLongFolder = kLongFolder + L"f";
// The table keeps only c_str() pointers into these strings, so the strings must live as long as
// the tests; namespace-scope objects do.
const std::wstring kLongDestination = L"/S /D=" + kLongFolder;
const std::wstring kTooLongDestination = L"/S /D=" + kTooLongFolder;

// Switch words and the skip answer match in any case, but only after '/' and only as a whole
// token, so -S and /SD are refused. A quoted whole token or a quoted /LOG= value loses its quotes.
// /D= keeps everything after it except trailing blanks. In these rows it passes only when it
// starts with a drive and a backslash or with two backslashes; a wildcard, a second colon or a
// stray quote refuses it. faultSwitch holds the refused token as written, which for /D= is the
// rest of the line.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    ::testing::Values(
        LineCase{"nothing", L"", kCommandLineRun, false, false, L"", L"", L""},
        LineCase{"blanks", L"  \t ", kCommandLineRun, false, false, L"", L"", L""},
        LineCase{"silent", L"/S", kCommandLineRun, true, false, L"", L"", L""},
        LineCase{"silent_lower_case", L"/s", kCommandLineRun, true, false, L"", L"", L""},
        LineCase{"skip_existing", L"/S /O=skip", kCommandLineRun, true, true, L"", L"", L""},
        LineCase{"skip_in_any_case", L"/o=SKIP", kCommandLineRun, false, true, L"", L"", L""},
        LineCase{"log", L"/LOG=install.log /S", kCommandLineRun, true, false, L"", L"install.log", L""},
        LineCase{"quoted_log", L"/S \"/LOG=C:\\my logs\\a.log\"", kCommandLineRun, true, false, L"",
                 L"C:\\my logs\\a.log", L""},
        LineCase{"quotes_inside_log", L"/LOG=\"C:\\my logs\\a.log\" /S", kCommandLineRun, true,
                 false, L"", L"C:\\my logs\\a.log", L""},
        // /D= takes the rest of the line as it stands: blanks, '%', '#', what looks like a switch.
        LineCase{"destination_rest_of_line", L"/S /D=C:\\Program Files\\Acme /O=skip #1 %x%",
                 kCommandLineRun, true, false, L"C:\\Program Files\\Acme /O=skip #1 %x%", L"", L""},
        LineCase{"destination_trailing_blanks", L"/D=C:\\Acme  ", kCommandLineRun, false, false,
                 L"C:\\Acme", L"", L""},
        LineCase{"destination_share", L"/S /D=\\\\server\\share\\Acme", kCommandLineRun, true, false,
                 L"\\\\server\\share\\Acme", L"", L""},
        LineCase{"destination_lower_case", L"/d=D:\\x", kCommandLineRun, false, false, L"D:\\x", L"",
                 L""},
        LineCase{"longest_destination", kLongDestination.c_str(), kCommandLineRun, true, false,
                 kLongFolder.c_str(), L"", L""},
        LineCase{"usage", L"/?", kCommandLineUsage, false, false, L"", L"", L""},
        LineCase{"usage_silent", L"/S /?", kCommandLineUsage, true, false, L"", L"", L""},
        LineCase{"unknown_switch", L"/X", kCommandLineInvalid, false, false, L"", L"", L"/X"},
        LineCase{"unknown_word", L"install", kCommandLineInvalid, false, false, L"", L"", L"install"},
        LineCase{"silent_after_a_fault", L"/Q /S", kCommandLineInvalid, true, false, L"", L"", L"/Q"},
        LineCase{"silent_with_a_dash", L"-S", kCommandLineInvalid, false, false, L"", L"", L"-S"},
        LineCase{"silent_glued", L"/SD", kCommandLineInvalid, false, false, L"", L"", L"/SD"},
        LineCase{"relative_destination", L"/S /D=Acme", kCommandLineInvalid, true, false, L"", L"",
                 L"/D=Acme"},
        LineCase{"drive_relative_destination", L"/D=C:Acme", kCommandLineInvalid, false, false, L"",
                 L"", L"/D=C:Acme"},
        LineCase{"rooted_destination", L"/D=\\Acme", kCommandLineInvalid, false, false, L"", L"",
                 L"/D=\\Acme"},
        // One pair of quotes around the whole folder is taken off; a quote anywhere else is refused.
        LineCase{"quoted_destination", L"/D=\"C:\\Acme\"", kCommandLineRun, false, false,
                 L"C:\\Acme", L"", L""},
        LineCase{"quoted_destination_with_blanks", L"/S /D=\"C:\\Program Files\\Acme Tools\"  ",
                 kCommandLineRun, true, false, L"C:\\Program Files\\Acme Tools", L"", L""},
        LineCase{"quoted_share", L"/D=\"\\\\server\\share\\A b\"", kCommandLineRun, false, false,
                 L"\\\\server\\share\\A b", L"", L""},
        LineCase{"quote_opened_only", L"/D=\"C:\\Acme", kCommandLineInvalid, false, false, L"",
                 L"", L"/D=\"C:\\Acme"},
        LineCase{"quote_closed_only", L"/D=C:\\Acme\"", kCommandLineInvalid, false, false, L"",
                 L"", L"/D=C:\\Acme\""},
        LineCase{"quote_inside", L"/D=\"C:\\Ac\"me\"", kCommandLineInvalid, false, false, L"", L"",
                 L"/D=\"C:\\Ac\"me\""},
        LineCase{"two_pairs_of_quotes", L"/D=\"\"C:\\Acme\"\"", kCommandLineInvalid, false, false,
                 L"", L"", L"/D=\"\"C:\\Acme\"\""},
        LineCase{"quotes_around_nothing", L"/D=\"\"", kCommandLineInvalid, false, false, L"", L"",
                 L"/D=\"\""},
        LineCase{"quoted_relative_destination", L"/D=\"Acme\"", kCommandLineInvalid, false, false,
                 L"", L"", L"/D=\"Acme\""},
        LineCase{"destination_with_a_wildcard", L"/D=C:\\Ac?me", kCommandLineInvalid, false, false,
                 L"", L"", L"/D=C:\\Ac?me"},
        LineCase{"destination_with_a_stream", L"/D=C:\\Acme:x", kCommandLineInvalid, false, false,
                 L"", L"", L"/D=C:\\Acme:x"},
        LineCase{"empty_destination", L"/S /D=", kCommandLineInvalid, true, false, L"", L"", L"/D="},
        LineCase{"other_overwrite_answer", L"/O=replace", kCommandLineInvalid, false, false, L"", L"",
                 L"/O=replace"},
        LineCase{"log_without_a_name", L"/LOG=", kCommandLineInvalid, false, false, L"", L"",
                 L"/LOG="}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// A destination one unit over the limit is refused (the switch named in the fault is cut to fit
// its buffer).
TEST(CommandLineLimits, ADestinationOverTheLongestIsRefused) {
  CommandLine line;
  EXPECT_EQ(kCommandLineInvalid, ParseCommandLine(kTooLongDestination.c_str(), &line));
  EXPECT_TRUE(line.silent);
  EXPECT_EQ(L"", std::wstring(line.destination));
  // A find result of 0 means the recorded switch begins with the token as typed. The destination
  // is left empty rather than cut short.
  EXPECT_EQ(0u, std::wstring(line.faultSwitch).find(L"/D=C:\\fff"));
}

TEST(CommandLineLimits, ALogPathThatDoesNotFitIsRefused) {
  std::wstring arguments = L"/S /LOG=C:\\" + std::wstring(kPathBufferUnits, L'l');
  CommandLine line;
  EXPECT_EQ(kCommandLineInvalid, ParseCommandLine(arguments.c_str(), &line));
  // Only the log path is checked here: a refused /LOG= leaves it empty instead of holding a
  // truncated path.
  EXPECT_EQ(L"", std::wstring(line.logPath));
}

struct ProgramCase {
  const wchar_t* commandLine;
  const wchar_t* arguments;
};

// CommandArguments takes the whole command line and returns what follows the program's name. A
// quoted name ends at its closing quote even with no blank after it, and an unquoted one ends at
// the first blank. The blanks after the name are dropped, and a name alone leaves an empty text.
TEST(CommandArguments, FollowTheProgramsName) {
  const ProgramCase cases[] = {
      {L"\"C:\\Program Files\\Setup.exe\" /S /D=C:\\x", L"/S /D=C:\\x"},
      {L"C:\\Setup.exe   /S", L"/S"},
      {L"Setup.exe", L""},
      {L"\"C:\\a b\\Setup.exe\"", L""},
      {L"\"C:\\a b\\Setup.exe\"/S", L"/S"},
  };
  for (const ProgramCase& c : cases) {
    EXPECT_EQ(std::wstring(c.arguments), CommandArguments(c.commandLine)) << c.commandLine;
  }
}

// The first argument is a blank-separated list. A word counts only when it matches whole and in
// the same case; blanks on either side are ignored, and an empty list holds no word.
TEST(OptionWords, AreWholeWords) {
  EXPECT_TRUE(HasOptionWord(L"unattended", L"unattended"));
  EXPECT_TRUE(HasOptionWord(L"  other unattended ", L"unattended"));
  EXPECT_FALSE(HasOptionWord(L"", L"unattended"));
  EXPECT_FALSE(HasOptionWord(L"unattendedx", L"unattended"));
  EXPECT_FALSE(HasOptionWord(L"Unattended", L"unattended"));
}

}  // namespace
