// The runtime library's pure parts over the shipped data set (bin\runtime): text expansion with
// the language file, literal texts stored for it, the package settings as variables, the dialog
// file parsed back into its records (and small sections written here, refused line by line),
// the language file's order rule, the file-property list and the images' carried format.
#include "bitmap_file.h"
#include "common/variable_text.h"
#include "dialog_file.h"
#include "file_props.h"
#include "kv_test_paths.h"
#include "lang_file.h"
#include "settings_vars.h"
#include "text_expand.h"
#include "zudada.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadRuntimeFile(const wchar_t* name) {
  std::wstring path = std::wstring(kTestBinDir) + L"\\runtime\\" + name;
  std::ifstream in(path.c_str(), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Splits on CR LF and widens each byte to one wchar_t without UTF-8 decoding, so only ASCII lines
// equal the wide literals they are compared with. For "a\r\nb\r\n" it gives {"a", "b"}; for
// "a\r\nb" it gives {"a"} and records a failure for the unended "b"; empty input gives no lines.
std::vector<std::wstring> SplitCrLf(const std::string& bytes) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF at byte " << start;
    if (end == std::string::npos) break;
    lines.emplace_back(bytes.begin() + start, bytes.begin() + end);
    start = end + 2;
  }
  return lines;
}

// A parse failure is reported with its error text, but the test goes on with whatever the table
// then holds.
LangTable ShippedLanguage() {
  LangTable lang;
  std::wstring error;
  EXPECT_TRUE(ParseLanguageFile(ReadRuntimeFile(L"kvlng.dat"), lang, error)) << error;
  return lang;
}

struct ExpandCase {
  const wchar_t* text;
  const wchar_t* expected;
};

class ExpansionTest : public ::testing::TestWithParam<ExpandCase> {};

// The cyclic SELF, PING and PONG are set here too, so every case also shows that their presence
// does not disturb other texts.
TEST_P(ExpansionTest, ExpandsWithTheShippedLanguage) {
  LangTable lang = ShippedLanguage();
  VarStore store;
  SetVariable(store, L"EXTNAME", L"docs/a.txt");
  SetVariable(store, L"KVEXTTEXT", L"#Extracting");
  SetVariable(store, L"APPTITLE", L"Demo");
  SetVariable(store, L"SELF", L"x%SELF%");
  SetVariable(store, L"PING", L"%PONG%");
  SetVariable(store, L"PONG", L"%PING%");
  EXPECT_EQ(GetParam().expected, ExpandText(GetParam().text, store, lang));
}

// The longer key "#Confirmreplaceaskn" must win over its prefix "#Confirmreplaceask".
// "%KVEXTTEXT%" shows a value is expanded again: its "#Extracting" becomes the language text, and
// the file name inside that result comes from EXTNAME. printf formats, unknown names and unknown
// keys pass through unchanged, and "%apptitle%" finds APPTITLE whatever its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpansionTest,
    ::testing::Values(
        ExpandCase{L"#Confirmreplaceaskn", L"with this one?"},
        ExpandCase{L"#Confirmreplaceask", L"Would you like to replace the existing file"},
        ExpandCase{L"#Dothisconflicts", L"Do this for all conflicts"},
        ExpandCase{L"#CorruptedPack",
                   L"Package integrity check failed: the package has been truncated or corrupted, "
                   L"and it will close. Please try to obtain a valid copy."},
        ExpandCase{L"(#Bytes),", L"(bytes),"},
        ExpandCase{L"%KVEXTTEXT%", L"Extracting docs/a.txt..."},
        ExpandCase{L"#Next", L"&Next >"},
        ExpandCase{L"#errorcreatefile", L"Cannot open file for writing: "},
        ExpandCase{L"%lld %02d %d 100%", L"%lld %02d %d 100%"},
        ExpandCase{L"%UNDEFINED%", L"%UNDEFINED%"},
        ExpandCase{L"#nosuchkey", L"#nosuchkey"},
        ExpandCase{L"%apptitle%", L"Demo"}));

// A text stored with its '%' and '#' as references to the library's KVPERCENT and KVHASH comes
// back as it was, whatever it holds; the folder variables stay references when asked.
struct LiteralCase {
  const wchar_t* text;
  bool keepFolderVariables;
  const wchar_t* expected;
};

class LiteralTextTest : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(LiteralTextTest, ComesBackAsWritten) {
  LangTable lang = ShippedLanguage();
  VarStore store;
  SetVariable(store, L"KVPERCENT", L"%");
  SetVariable(store, L"KVHASH", L"#");
  SetVariable(store, L"APPTITLE", L"Demo");
  // LOCALAPPDATA itself holds '#' and '%', so a folder variable kept as a reference must not have
  // its value read again as markup.
  SetVariable(store, L"LOCALAPPDATA", StoredText(L"C:\\Users\\a#b%c\\AppData\\Local", false));
  SetVariable(store, L"STORED", StoredText(GetParam().text, GetParam().keepFolderVariables));
  EXPECT_EQ(GetParam().expected, ExpandText(L"%STORED%", store, lang));
  // Read through another variable, as DESTPATH reads DLGSELPATH.
  SetVariable(store, L"OUTER", L"%STORED%");
  // A second level of reference must not undo the stored escapes.
  EXPECT_EQ(GetParam().expected, ExpandText(L"%OUTER%", store, lang));
}

// With keepFolderVariables false even "%LOCALAPPDATA%" comes back as typed; with true it expands,
// its case does not matter, and in "%%LOCALAPPDATA%%" only the inner reference expands while the
// outer '%' stay.
INSTANTIATE_TEST_SUITE_P(
    Texts, LiteralTextTest,
    ::testing::Values(
        LiteralCase{L"C:\\Apps\\C#%x", false, L"C:\\Apps\\C#%x"},
        LiteralCase{L"#Next %APPTITLE% 100% %%", false, L"#Next %APPTITLE% 100% %%"},
        LiteralCase{L"%LOCALAPPDATA%\\C#%x", false, L"%LOCALAPPDATA%\\C#%x"},
        LiteralCase{L"%LOCALAPPDATA%\\C#%x #Back", true,
                    L"C:\\Users\\a#b%c\\AppData\\Local\\C#%x #Back"},
        LiteralCase{L"%localappdata%\\x", true, L"C:\\Users\\a#b%c\\AppData\\Local\\x"},
        LiteralCase{L"%APPTITLE% %%LOCALAPPDATA%%", true,
                    L"%APPTITLE% %C:\\Users\\a#b%c\\AppData\\Local%"},
        LiteralCase{L"", true, L""}));

// The return is the length of the stored form, 2 + 8 + 2 + 11 + 2 = 25 here. A form that does not
// fit, whether in 1 unit or 16, leaves the buffer empty rather than cut. "ab#c" needs 11 units
// plus the terminator, which fits in 16.
TEST(LiteralText, IsMeasuredAndNeverCut) {
  wchar_t buffer[16];
  // "ab", "%KVHASH%", "cd", "%KVPERCENT%", "ef".
  EXPECT_EQ(25u, EscapeVariableText(L"ab#cd%ef", false, buffer, 1));
  EXPECT_STREQ(L"", buffer);
  EXPECT_EQ(25u, EscapeVariableText(L"ab#cd%ef", false, buffer, std::size(buffer)));
  EXPECT_STREQ(L"", buffer) << "a stored form that does not fit is not cut";
  EXPECT_EQ(11u, EscapeVariableText(L"ab#c", false, buffer, std::size(buffer)));
  EXPECT_STREQ(L"ab%KVHASH%c", buffer);
}

// The package settings become the variables the wizard reads, their texts as the author wrote
// them; a package without settings sets none.
TEST(SettingsVariables, AreTheAuthorsTexts) {
  // USERPROGRAMS and APPDATA are set, so references in the settings must expand, while '#' and '%'
  // the author wrote must stay literal.
  LangTable lang = ShippedLanguage();
  VarStore store;
  SetVariable(store, L"KVPERCENT", L"%");
  SetVariable(store, L"KVHASH", L"#");
  SetVariable(store, L"USERPROGRAMS", L"C:\\Users\\u\\AppData\\Local\\Programs");
  SetVariable(store, L"APPDATA", L"C:\\Users\\u\\AppData\\Roaming");
  PackageSettings settings;
  settings.destination = "%USERPROGRAMS%\\Acme #1 100%";
  settings.fixedDestination = true;
  // The four fields are caption, program, arguments and the ticked flag; the expected values below
  // show false becomes "0" and true becomes "1".
  settings.tasks[0] = {"Start Acme #Next", "bin\\a%b.exe", "--data \"%APPDATA%\\Acme\" 50%", false};
  // The caption is UTF-8 bytes for u-umlaut, expected back as the one wide character U+00FC, so
  // the settings texts are decoded as UTF-8.
  settings.tasks[1] = {"Read \xC3\xBC", "notes.txt", "", true};
  settings.taskCount = 2;
  StoreSettingsVariables(settings, store);
  // Each variable is read by expanding "%name%", which is how the wizard sees it.
  auto value = [&](const wchar_t* name) { return ExpandText(std::wstring(L"%") + name + L"%", store, lang); };
  EXPECT_EQ(L"C:\\Users\\u\\AppData\\Local\\Programs\\Acme #1 100%", value(kDefaultDirVariable));
  EXPECT_EQ(L"1", value(kFixedDirVariable));
  EXPECT_EQ(L"1", value(kRunTaskVariables[0].shown));
  EXPECT_EQ(L"0", value(kRunTaskVariables[0].ticked));
  EXPECT_EQ(L"Start Acme #Next", value(kRunTaskVariables[0].caption));
  EXPECT_EQ(L"bin\\a%b.exe", value(kRunTaskVariables[0].program));
  EXPECT_EQ(L"--data \"C:\\Users\\u\\AppData\\Roaming\\Acme\" 50%", value(kRunTaskVariables[0].arguments));
  EXPECT_EQ(L"1", value(kRunTaskVariables[1].ticked));
  EXPECT_EQ(L"Read \u00fc", value(kRunTaskVariables[1].caption));
  EXPECT_EQ(L"", value(kRunTaskVariables[1].arguments));

  // Default settings must leave the store empty, not even zero flags.
  VarStore none;
  StoreSettingsVariables(PackageSettings(), none);
  EXPECT_TRUE(none.values.empty());
}

// An empty language table keeps this test to variables alone.
TEST(ExpansionLimits, CyclesEndWithoutHanging) {
  LangTable lang;
  VarStore store;
  SetVariable(store, L"SELF", L"x%SELF%");
  SetVariable(store, L"PING", L"%PONG%");
  SetVariable(store, L"PONG", L"%PING%");
  std::wstring self = ExpandText(L"%SELF%", store, lang);
  // SELF grows by one 'x' per round until the limit stops it, so the result starts with repeated
  // 'x' and stays within kMaxExpandedUnits.
  EXPECT_EQ(0u, self.find(L"xxxx"));
  EXPECT_LE(self.size(), kMaxExpandedUnits);
  std::wstring ping = ExpandText(L"%PING%", store, lang);
  // The mutual PING/PONG pair must end as one of the two bare references; which one is not fixed.
  EXPECT_TRUE(ping == L"%PING%" || ping == L"%PONG%") << ping;
}

// The buffer is filled with '?' first, so a missing terminator would show in the checks.
TEST(ExpansionLimits, BufferCutAlwaysTerminates) {
  wchar_t buffer[4];
  for (int i = 0; i < 4; ++i) buffer[i] = L'?';
  // The size is given in bytes: 8 bytes are 4 units, so three letters and the terminator.
  CopyToBuffer(L"abcdef", buffer, 8);  // 4 units
  EXPECT_STREQ(L"abc", buffer);
  CopyToBuffer(L"abcdef", buffer, 2);  // 1 unit: the terminator only
  EXPECT_EQ(L'\0', buffer[0]);
}

// The file is "[KVLang]", a language name and 1033, then "#key=text" lines whose keys fall in
// strict wstring order, so a duplicate key also fails.
TEST(LanguageFile, HeaderAndStrictlyDescendingKeys) {
  std::vector<std::wstring> lines = SplitCrLf(ReadRuntimeFile(L"kvlng.dat"));
  ASSERT_GT(lines.size(), 3u);
  EXPECT_EQ(L"[KVLang]", lines[0]);
  EXPECT_EQ(L"English", lines[1]);
  EXPECT_EQ(L"1033", lines[2]);
  std::wstring previous;
  for (size_t i = 3; i < lines.size(); ++i) {
    // An empty line gives its terminator at index 0 and fails here instead of reading past the
    // text.
    ASSERT_EQ(L'#', lines[i][0]) << i;
    // The key runs from after '#' to the first '='; with no '=' the npos length takes the rest of
    // the line.
    std::wstring key = lines[i].substr(1, lines[i].find(L'=') - 1);
    if (i > 3) {
      EXPECT_GT(previous, key) << "line " << i + 1;
    }
    previous = key;
  }
  LangTable lang = ShippedLanguage();
  for (const wchar_t* key : {L"yestoall", L"about", L"fatalerror", L"errortempfolder"}) {
    EXPECT_NE(nullptr, FindLangText(lang, key)) << key;
  }
  EXPECT_EQ(L"Cannot write data to file: ", *FindLangText(lang, L"errorwritefile"));
  // The extractor appends a path or an entry name right after these texts.
  for (const wchar_t* key : {L"errorcreatefile", L"errorwritefile", L"invalidfilename"}) {
    const std::wstring* text = FindLangText(lang, key);
    ASSERT_NE(nullptr, text) << key;
    // The size guard keeps substr in range for texts shorter than two units.
    EXPECT_EQ(L": ", text->substr(text->size() < 2 ? 0 : text->size() - 2)) << key;
  }
}

// The shipped file, 3645 bytes, must parse into six dialogs in file order and format back byte for
// byte.
TEST(DialogFile, ParsesBackIntoTheSameBytes) {
  std::string bytes = ReadRuntimeFile(L"kvdlg.dat");
  EXPECT_EQ(3645u, bytes.size());
  std::vector<DialogDef> dialogs;
  std::wstring error;
  ASSERT_TRUE(ParseDialogFile(SplitCrLf(bytes), dialogs, error)) << error;
  const wchar_t* names[] = {L"dlgoverwrite", L"dlgwizwelc",  L"dlgwizreadme",
                            L"dlgwizseldir", L"dlgprogress", L"dlgwizfinal"};
  ASSERT_EQ(6u, dialogs.size());
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(names[i], dialogs[i].name);
  EXPECT_EQ(L"C", dialogs[0].sectionFlag);
  EXPECT_EQ(500, dialogs[0].width);
  EXPECT_EQ(L"#Confirmreplace", dialogs[0].caption);
  // The welcome page's last control is a container reaching past the client edges, at x -3 with
  // width 556.
  const ControlDef& separator = dialogs[1].controls.back();
  EXPECT_EQ(ControlKind::Container, separator.kind);
  EXPECT_EQ(-3, separator.x);
  EXPECT_EQ(556, separator.width);
  EXPECT_EQ(4342338, separator.colour);
  EXPECT_EQ(L"CR", separator.flags);
  EXPECT_EQ(bytes, FormatDialogFile(dialogs));
}

// Every damaged copy below alters only the first section, dlgoverwrite, leaving the others intact.
TEST(DialogFile, DamagedSectionsAreRefused) {
  std::vector<std::wstring> good = SplitCrLf(ReadRuntimeFile(L"kvdlg.dat"));
  DialogDef dialog;
  std::wstring error;
  ASSERT_TRUE(ParseDialogSection(good, L"dlgwizseldir", dialog, error)) << error;
  EXPECT_FALSE(ParseDialogSection(good, L"dlgnothere", dialog, error));

  // Cut the first section before its "#EndDlg".
  std::vector<std::wstring> cut;
  // Lines stop just before the first "#EndDlg", so the first section is cut and nothing after it
  // remains.
  for (const std::wstring& line : good) {
    if (line == L"#EndDlg") break;
    cut.push_back(line);
  }
  EXPECT_FALSE(ParseDialogSection(cut, L"dlgoverwrite", dialog, error));
  std::vector<std::wstring> badNumber = good;
  for (size_t i = 0; i < badNumber.size(); ++i) {
    // The line after "#KV.Dlg" holds the width, made non-numeric here.
    if (badNumber[i] == L"#KV.Dlg") {
      badNumber[i + 1] = L"wide";
      break;
    }
  }
  EXPECT_FALSE(ParseDialogSection(badNumber, L"dlgoverwrite", dialog, error));
  std::vector<std::wstring> badKeyword = good;
  for (std::wstring& line : badKeyword) {
    if (line == L"#KV.But") {
      line = L"#KV.Knob";
      break;
    }
  }
  EXPECT_FALSE(ParseDialogSection(badKeyword, L"dlgoverwrite", dialog, error));
}

// Small sections written here: what a section holds, and the line and reason of each refusal.
using Lines = std::vector<std::wstring>;

// Joins the parts in order, so error line numbers in the cases are 1-based positions in the
// result.
Lines Join(std::initializer_list<Lines> parts) {
  Lines lines;
  for (const Lines& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

// "[dlg]" with its flag and dialog record: lines 1 to 6.
Lines SectionHead() { return {L"[dlg]", L"N", L"#KV.Dlg", L"100", L"50", L"Caption"}; }
// A container or button record: 8 lines each.
Lines ContainerRecord(const wchar_t* id) {
  // The id is the sixth of the eight lines.
  return {L"#KV.Cont", L"0", L"0", L"100", L"50", id, L"0", L"C"};
}
// The id is the seventh of the eight lines, after the caption.
Lines ButtonRecord(const wchar_t* id) {
  return {L"#KV.But", L"10", L"10", L"40", L"14", L"OK", id, L"D"};
}

// Records between a container and "#EndCont" get the container's id; the rest get -1. The empty
// line after the first "#EndDlg" separates the sections, and the second section has no controls.
TEST(DialogFile, ContainersHoldTheRecordsUpToEndCont) {
  Lines lines = Join({SectionHead(), ButtonRecord(L"3"), ContainerRecord(L"1"), ButtonRecord(L"4"),
                      {L"#EndCont"}, ButtonRecord(L"5"), {L"#EndDlg", L""},
                      {L"[two]", L"C", L"#KV.Dlg", L"10", L"20", L"Two", L"#EndDlg"}});
  std::vector<DialogDef> dialogs;
  std::wstring error;
  ASSERT_TRUE(ParseDialogFile(lines, dialogs, error)) << error;
  ASSERT_EQ(2u, dialogs.size());
  EXPECT_EQ(L"dlg", dialogs[0].name);
  EXPECT_EQ(L"Caption", dialogs[0].caption);
  struct {
    int id;
    ControlKind kind;
    int container;
  } expected[] = {{3, ControlKind::Button, -1},
                  {1, ControlKind::Container, -1},
                  {4, ControlKind::Button, 1},
                  {5, ControlKind::Button, -1}};
  ASSERT_EQ(std::size(expected), dialogs[0].controls.size());
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(expected[i].id, dialogs[0].controls[i].id) << i;
    EXPECT_EQ(expected[i].kind, dialogs[0].controls[i].kind) << i;
    EXPECT_EQ(expected[i].container, dialogs[0].controls[i].container) << i;
  }
  EXPECT_EQ(L"two", dialogs[1].name);
  EXPECT_EQ(L"C", dialogs[1].sectionFlag);
  EXPECT_EQ(20, dialogs[1].height);
  EXPECT_TRUE(dialogs[1].controls.empty());
}

struct DamagedSectionCase {
  const char* name;
  Lines lines;
  const wchar_t* error;
};

// Gives gtest the case name to print instead of the raw bytes of the struct.
void PrintTo(const DamagedSectionCase& c, std::ostream* os) { *os << c.name; }

std::vector<DamagedSectionCase> DamagedSections() {
  const Lines head = SectionHead();
  return {
      {"NoSectionFlag", {L"[dlg]", L"#KV.Dlg", L"100", L"50", L"Caption", L"#EndDlg"},
       L"line 2: expected the section flag of [dlg]"},
      {"SectionFlagOfTwoLetters",
       {L"[dlg]", L"NC", L"#KV.Dlg", L"100", L"50", L"Caption", L"#EndDlg"},
       L"line 2: expected the section flag of [dlg]"},
      {"NoDialogRecord", {L"[dlg]", L"N", L"#KV.But"},
       L"line 3: expected the dialog record #KV.Dlg"},
      {"ZeroWidth", {L"[dlg]", L"N", L"#KV.Dlg", L"0", L"50", L"Caption", L"#EndDlg"},
       L"line 4: the dialog record needs a width, a height and a caption"},
      {"NoCaption", {L"[dlg]", L"N", L"#KV.Dlg", L"100", L"50"},
       L"line 4: the dialog record needs a width, a height and a caption"},
      {"EndsWithoutEndDlg", head, L"line 7: section [dlg] has no #EndDlg"},
      {"NextSectionBeforeEndDlg", Join({head, ButtonRecord(L"3"), {L"[next]", L"N"}}),
       L"line 15: section [dlg] has no #EndDlg"},
      {"ContainerLeftOpen", Join({head, ContainerRecord(L"1"), {L"#EndDlg"}}),
       L"line 15: container 1 has no #EndCont"},
      {"EndContWithoutContainer", Join({head, {L"#EndCont", L"#EndDlg"}}),
       L"line 7: #EndCont without a container"},
      {"NestedContainers", Join({head, ContainerRecord(L"1"), ContainerRecord(L"2")}),
       L"line 15: containers do not nest"},
      {"IdUsedTwice",
       Join({head, ButtonRecord(L"3"), ContainerRecord(L"1"), {L"#EndCont"}, ButtonRecord(L"3"),
             {L"#EndDlg"}}),
       L"line 24: id 3 is used twice"},
      {"UnknownRecord", Join({head, {L"#KV.Knob", L"#EndDlg"}}),
       L"line 7: unknown record \"#KV.Knob\""},
      {"RecordCutShort", Join({head, {L"#KV.Prog", L"0", L"0"}}),
       L"line 10: the file ends inside a #KV.Prog record"},
      {"ValueMissing", Join({head, {L"#KV.Prog", L"0", L"0", L"#EndDlg"}}),
       L"line 10: a value is missing before #EndDlg"},
  };
}

class DamagedSectionTest : public ::testing::TestWithParam<DamagedSectionCase> {};

// Both entry points must refuse with the same text. The error is cleared between calls, so the
// second must write its own message.
TEST_P(DamagedSectionTest, IsRefusedNamingTheLine) {
  DialogDef dialog;
  std::wstring error;
  EXPECT_FALSE(ParseDialogSection(GetParam().lines, L"dlg", dialog, error));
  EXPECT_EQ(GetParam().error, error);
  std::vector<DialogDef> dialogs;
  error.clear();
  EXPECT_FALSE(ParseDialogFile(GetParam().lines, dialogs, error));
  EXPECT_EQ(GetParam().error, error);
}

// The name function turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Sections, DamagedSectionTest, ::testing::ValuesIn(DamagedSections()),
    [](const ::testing::TestParamInfo<DamagedSectionCase>& info) {
      return std::string(info.param.name);
    });

// The list holds 10 entries; with VCOMPMAIN 1 and VCOMPMK64 0, the MAIN file is kept, the Tools64
// file skipped and an unlisted file kept, with the destination passed both without and with its
// trailing backslash.
TEST(FileProps, ListedFilesFollowTheirCondition) {
  std::vector<FileProp> props;
  std::wstring error;
  ASSERT_TRUE(ParseFilePropList(ReadRuntimeFile(L"kvfprop.dat"), props, error)) << error;
  ASSERT_EQ(10u, props.size());
  LangTable lang;
  VarStore store;
  SetVariable(store, L"VCOMPMAIN", L"1");
  SetVariable(store, L"VCOMPMK64", L"0");
  std::wstring replaced;
  EXPECT_EQ(kFilePropKeep, CheckFileProps(props, L"C:\\Dest", L"C:\\Dest\\MAIN\\readme1.txt",
                                          store, lang, replaced));
  EXPECT_EQ(kFilePropSkip, CheckFileProps(props, L"C:\\Dest\\", L"C:\\Dest\\Tools64\\tool3.txt",
                                          store, lang, replaced));
  EXPECT_EQ(kFilePropKeep, CheckFileProps(props, L"C:\\Dest", L"C:\\Dest\\other.txt", store,
                                          lang, replaced));
}

TEST(Images, CarriedBitmapFormat) {
  struct {
    const wchar_t* name;
    int width, height;
    size_t size;
  } images[] = {{L"kvheader.png", 90, 58, 20936}, {L"kvwaterm.png", 176, 346, 243640}};
  for (const auto& image : images) {
    std::string bytes = ReadRuntimeFile(image.name);
    ASSERT_EQ(image.size, bytes.size()) << image.name;
    // Reads a little-endian 32-bit field; the last byte is widened to uint32_t before the 24-bit
    // shift so a high bit does not land in a signed int.
    auto u32 = [&](size_t at) {
      return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) |
                                   static_cast<uint8_t>(bytes[at + 1]) << 8 |
                                   static_cast<uint8_t>(bytes[at + 2]) << 16 |
                                   static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
    };
    EXPECT_EQ("BM", bytes.substr(0, 2));
    // Fields of the file header and the 40-byte info header: file size at 2, pixel offset 54 at
    // 10, header size at 14, pixel data size at 34 and the two pixels-per-metre values at 38 and
    // 42.
    EXPECT_EQ(image.size, u32(2));
    EXPECT_EQ(54u, u32(10));
    EXPECT_EQ(40u, u32(14));
    EXPECT_EQ(image.size - 54, u32(34));
    EXPECT_EQ(2834u, u32(38));
    EXPECT_EQ(2834u, u32(42));
    // From byte 57 every fourth byte is a pixel's fourth (alpha) byte, and each must be zero.
    for (size_t at = 54 + 3; at < image.size - 2; at += 4) {
      ASSERT_EQ(0, bytes[at]) << image.name << " alpha at " << at;
    }
    BitmapView view;
    ASSERT_TRUE(RecognizeBitmap(bytes, view)) << image.name;
    EXPECT_EQ(image.width, view.width);
    EXPECT_EQ(image.height, view.height);
    EXPECT_EQ(32, view.bitsPerPixel);
    EXPECT_TRUE(view.bottomUp);
  }
}

}  // namespace
