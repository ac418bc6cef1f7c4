// The extractor's resources read back the way Windows reads them, from copies of a program that
// carries them, rewritten on the host by kvtexts (tests/data/resources.sh).
#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "common/handle_owners.h"
#include "kv_test_paths.h"

namespace {

// Every image lives under kTestDataDir\resources.
std::wstring DataPath(const wchar_t* name) {
  return std::wstring(kTestDataDir) + L"\\resources\\" + name;
}

// What one image should hold.
struct ImageCase {
  const wchar_t* file;
  // The full string-table entry 0. StringTable checks its first 259 units through the cut buffer,
  // and the whole of it through the raw pointer.
  std::wstring title;
  // Expected text of string id 5.
  const wchar_t* label;
  // The text fields from here on are compared with the version record's CompanyName,
  // FileDescription, LegalCopyright and WebSite strings.
  const wchar_t* company;
  const wchar_t* description;
  const wchar_t* copyright;
  const wchar_t* webAddress;
  // The assembly name and the description as they must appear in the manifest XML. This is why the
  // texts cases keep entities such as &lt; escaped.
  const char* assemblyName;
  const char* manifestDescription;
  bool needsStub;  // made only once the extractor stub (and for a package, kvpack) is built
  bool authorIcon;  // carries the icon file of tests/data/resources.sh instead of the stub's own
  // The versions of the version record, as four 16-bit parts each.
  uint16_t fileVersion[4] = {1, 0, 0, 0};
  uint16_t productVersion[4] = {1, 0, 0, 0};
};

// The images of an icon group, in order: width and colour depth.
struct IconImageCase {
  // Expected pixel width. A group entry stores 256 as 0, and ManifestAndIcons maps it back before
  // comparing.
  int width;
  int bits;
};
// Expected images of MAINICON when authorIcon is false; kAuthorIcon is used when it is true.
const IconImageCase kStubIcon[] = {{16, 32}, {24, 32}, {32, 32}, {48, 32}, {64, 32}, {256, 32}};
const IconImageCase kAuthorIcon[] = {{16, 32}, {32, 8}, {48, 4}};

// 300 units, longer than the 260-unit buffer, so the cut to 259 shows.
const std::wstring kLongTitle(300, L'x');

// Each case becomes one instance of every StubResources test. Cases marked needsStub are skipped
// while their image is absent.
const ImageCase kCases[] = {
    {L"default.exe", L"Package", L"Package Setup", L"Package publisher", L"Self-extracting package",
     L"Copyright (C) the package publisher", L"https://example.com/", "Package.Setup",
     "Self-extracting package", false, false},
    {L"texts.exe", L"Acme Tools \u2014 Setup", L"Acme Wizard", L"Acme \u00dcnited",
     L"Acme tool installer", L"\u00a9 2026 Acme & Co", L"https://acme.example/",
     "Acme.Tools.Setup", "Acme &lt;Tools&gt; &amp; more", false, false},
    {L"longtitle.exe", kLongTitle, L"Package Setup", L"Package publisher",
     L"Self-extracting package", L"Copyright (C) the package publisher", L"https://example.com/",
     "Package.Setup", "Self-extracting package", false, false},
    {L"versions.exe", L"Package", L"Package Setup", L"Package publisher", L"Self-extracting package",
     L"Copyright (C) the package publisher", L"https://example.com/", "Package.Setup",
     "Self-extracting package", false, false, {2, 3, 4, 5}, {2, 3, 0, 0}},
    {L"kvsfx_texts.exe", L"Acme Tools \u2014 Setup", L"Acme Wizard", L"Acme \u00dcnited",
     L"Acme tool installer", L"\u00a9 2026 Acme & Co", L"https://acme.example/",
     "Acme.Tools.Setup", "Acme &lt;Tools&gt; &amp; more", true, false},
    {L"package.exe", L"Acme Tools \u2014 Setup", L"Acme Wizard", L"Acme \u00dcnited",
     L"Acme tool installer", L"\u00a9 2026 Acme & Co", L"https://acme.example/",
     "Acme.Tools.Setup", "Acme &lt;Tools&gt; &amp; more", true, false},
    {L"icon.exe", L"Acme Tools \u2014 Setup", L"Acme Wizard", L"Acme \u00dcnited",
     L"Acme tool installer", L"\u00a9 2026 Acme & Co", L"https://acme.example/",
     "Acme.Tools.Setup", "Acme &lt;Tools&gt; &amp; more", true, true},
};



// EnumResourceNamesW callback: lParam carries an int counter, and returning TRUE keeps the
// enumeration going.
BOOL CALLBACK CountName(HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// Reads from the block for language 0000 and code page 04b0, the pair VersionRecord requires in
// Translation. Returns "<missing>" when the field is absent; the wstring copies the text out of
// info.
std::wstring VersionText(const std::vector<BYTE>& info, const wchar_t* field) {
  std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + field;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), query.c_str(), &value, &length) || value == nullptr) {
    return L"<missing>";
  }
  return static_cast<const wchar_t*>(value);
}

std::wstring DottedVersion(const uint16_t parts[4]) {
  return std::to_wstring(parts[0]) + L"." + std::to_wstring(parts[1]) + L"." +
         std::to_wstring(parts[2]) + L"." + std::to_wstring(parts[3]);
}

// Lets gtest print a case by its file name. Each wchar_t is narrowed to char, which keeps the
// ASCII names of kCases intact.
void PrintTo(const ImageCase& c, std::ostream* os) {
  for (const wchar_t* p = c.file; *p != 0; ++p) *os << static_cast<char>(*p);
}

class StubResources : public ::testing::TestWithParam<ImageCase> {
 protected:
  void SetUp() override {
    path_ = DataPath(GetParam().file);
    // A host failure leaves a .failed file beside the image, for example texts.failed for
    // texts.exe. At most its first 4096 bytes are shown.
    std::wstring failed = path_.substr(0, path_.rfind(L'.')) + L".failed";
    if (GetFileAttributesW(failed.c_str()) != INVALID_FILE_ATTRIBUTES) {
      std::string log;
      HANDLE file = CreateFileW(failed.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      char buffer[4096];
      DWORD got = 0;
      if (file != INVALID_HANDLE_VALUE && ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
        log.assign(buffer, got);
      }
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
      // A fatal failure in SetUp stops the test before its body runs.
      FAIL() << "making the image failed on the host:\n" << log;
    }
    // Only cases marked needsStub are skipped when their image is absent. For the others, a
    // missing image fails at the load below.
    if (GetParam().needsStub && GetFileAttributesW(path_.c_str()) == INVALID_FILE_ATTRIBUTES) {
      GTEST_SKIP() << "not made: the extractor stub or kvpack is not built yet";
    }
    // Loaded only for its resources, so no code of the image runs, and LoadStringW, FindResourceW
    // and the others read it as Windows would.
    image_.Reset(LoadLibraryExW(path_.c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(image_.IsValid()) << "error " << GetLastError();
  }
  std::wstring path_;
  ModuleHandle image_;  // loaded as a data file
};

TEST_P(StubResources, StringTable) {
  const ImageCase& c = GetParam();
  wchar_t text[260] = {};
  // The extractor loads the title into 260 units: a longer one comes back cut to 259.
  int length = LoadStringW(image_.Get(), 0, text, static_cast<int>(std::size(text)));
  // For example, "Package" fits and is compared whole, while kLongTitle is compared as its first
  // 259 'x'.
  EXPECT_EQ(std::wstring(text, length), c.title.substr(0, 259));
  const wchar_t* fixed[] = {
      L"Fatal Error", L"Cannot create temporary folder: the program will exit.",
      L"Cannot create temporary runtime: the program will exit.",
      L"This program has got corrupted internal data: it will exit. Please obtain a new copy."};
  // Ids 1 to 4 carry the same fixed texts in every case.
  for (int id = 1; id <= 4; ++id) {
    length = LoadStringW(image_.Get(), id, text, static_cast<int>(std::size(text)));
    EXPECT_EQ(std::wstring(text, length), fixed[id - 1]) << id;
  }
  length = LoadStringW(image_.Get(), 5, text, static_cast<int>(std::size(text)));
  EXPECT_EQ(std::wstring(text, length), c.label);
  // The reasons a place did not take the runtime folder, which kvpack leaves as they are.
  const wchar_t* reasons[] = {L"folder not made", L"not writable", L"runtime archive not written",
                              L"runtime library not loaded"};
  for (int id = 7; id <= 10; ++id) {
    length = LoadStringW(image_.Get(), id, text, static_cast<int>(std::size(text)));
    EXPECT_EQ(std::wstring(text, length), reasons[id - 7]) << id;
  }
  // The whole entry, without the 260-unit cut.
  const wchar_t* raw = nullptr;
  // A buffer size of 0 makes LoadStringW store a read-only pointer to the entry and return its
  // length. The entry is not zero-terminated, which is why the length is used.
  length = LoadStringW(image_.Get(), 0, reinterpret_cast<wchar_t*>(&raw), 0);
  EXPECT_EQ(std::wstring(raw, length), c.title);
}

TEST_P(StubResources, ManifestAndIcons) {
  const ImageCase& c = GetParam();
  // The images under test are of this test program's architecture.
  const std::string arch = sizeof(void*) == 8 ? "amd64" : "x86";
  int manifests = 0;
  // Exactly one manifest is expected, and it is then looked up under id 1.
  EnumResourceNamesW(image_.Get(), RT_MANIFEST, CountName, reinterpret_cast<LONG_PTR>(&manifests));
  EXPECT_EQ(manifests, 1);
  HRSRC found = FindResourceW(image_.Get(), MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(found, nullptr);
  const char* data = static_cast<const char*>(LockResource(LoadResource(image_.Get(), found)));
  // The manifest is not zero-terminated, so SizeofResource gives its length.
  std::string manifest(data, SizeofResource(image_.Get(), found));
  EXPECT_NE(manifest.find(std::string("<assemblyIdentity name=\"") + c.assemblyName +
                          "\" version=\"1.0.0.0\" processorArchitecture=\"" + arch +
                          "\" type=\"win32\"/>"),
            std::string::npos) << manifest;
  EXPECT_NE(manifest.find(std::string("<description>") + c.manifestDescription + "</description>"),
            std::string::npos) << manifest;
  const std::string commonControls =
      "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"" +
      arch + "\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"";
  // Each part is searched for on its own. commonControls must outlive the array, since its c_str()
  // is stored in it.
  const char* fixedParts[] = {
      "level=\"asInvoker\" uiAccess=\"false\"",
      "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>",
      "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"
      "</longPathAware>",
      commonControls.c_str(),
      "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
      "<file name=\"version.dll\" loadFrom=\"%SystemRoot%\\system32\\\"/>"};
  for (const char* part : fixedParts) EXPECT_NE(manifest.find(part), std::string::npos) << part;

  HRSRC group = FindResourceW(image_.Get(), L"MAINICON", RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  const BYTE* dir = static_cast<const BYTE*>(LockResource(LoadResource(image_.Get(), group)));
  // The group starts with a 6-byte header whose count is the little-endian word at offset 4. Each
  // 14-byte entry follows it.
  ASSERT_GE(SizeofResource(image_.Get(), group), 6u);
  int count = dir[4] | (dir[5] << 8);
  const IconImageCase* expected = c.authorIcon ? kAuthorIcon : kStubIcon;
  ASSERT_EQ(count, c.authorIcon ? std::size(kAuthorIcon) : std::size(kStubIcon));
  ASSERT_GE(SizeofResource(image_.Get(), group), 6u + 14u * count);
  for (int i = 0; i < count; ++i) {
    const BYTE* entry = dir + 6 + 14 * i;
    int width = entry[0] == 0 ? 256 : entry[0];
    EXPECT_EQ(width, expected[i].width) << i;
    // Within an entry, offsets 6–7 hold bits per pixel, 8–11 the image's byte size, and 12–13 the
    // RT_ICON id.
    EXPECT_EQ(entry[6] | (entry[7] << 8), expected[i].bits) << "bits per pixel of image " << i;
    WORD id = static_cast<WORD>(entry[12] | (entry[13] << 8));
    HRSRC icon = FindResourceW(image_.Get(), MAKEINTRESOURCEW(id), RT_ICON);
    ASSERT_NE(icon, nullptr) << id;
    // The size the group states must match the size of the RT_ICON resource it names.
    EXPECT_EQ(SizeofResource(image_.Get(), icon),
              static_cast<DWORD>(entry[8] | (entry[9] << 8) | (entry[10] << 16) | (entry[11] << 24)));
    // Windows makes an icon of the image at its size.
    const BYTE* bits = static_cast<const BYTE*>(LockResource(LoadResource(image_.Get(), icon)));
    // TRUE asks for an icon, built at the entry's own width in both dimensions.
    HICON handle = CreateIconFromResourceEx(const_cast<BYTE*>(bits), SizeofResource(image_.Get(), icon),
                                            TRUE, 0x00030000, width, width, 0);
    EXPECT_NE(handle, nullptr) << width;
    if (handle != nullptr) DestroyIcon(handle);
  }
}

TEST_P(StubResources, VersionRecord) {
  const ImageCase& c = GetParam();
  DWORD ignored = 0;
  // Read through the file path with the version API, not through the loaded module.
  DWORD size = GetFileVersionInfoSizeW(path_.c_str(), &ignored);
  ASSERT_GT(size, 0u) << GetLastError();
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, size, info.data())) << GetLastError();
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MAKELONG takes the low word first, so {2, 3, 4, 5} expects MS 0x00020003 and LS 0x00040005.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(c.fileVersion[1], c.fileVersion[0]));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(c.fileVersion[3], c.fileVersion[2]));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(c.productVersion[1], c.productVersion[0]));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(c.productVersion[3], c.productVersion[2]));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // A single translation pair of two words: language 0 and the code page of the block VersionText
  // reads.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0000);
  EXPECT_EQ(translation[1], 0x04B0);
  EXPECT_EQ(VersionText(info, L"CompanyName"), c.company);
  EXPECT_EQ(VersionText(info, L"FileDescription"), c.description);
  EXPECT_EQ(VersionText(info, L"LegalCopyright"), c.copyright);
  EXPECT_EQ(VersionText(info, L"WebSite"), c.webAddress);
  EXPECT_EQ(VersionText(info, L"FileVersion"), DottedVersion(c.fileVersion));
  EXPECT_EQ(VersionText(info, L"ProductVersion"), DottedVersion(c.productVersion));
  // For ProductName and LegalTrademarks only presence is checked, not the text.
  EXPECT_NE(VersionText(info, L"ProductName"), L"<missing>");
  EXPECT_NE(VersionText(info, L"LegalTrademarks"), L"<missing>");
}

INSTANTIATE_TEST_SUITE_P(Images, StubResources, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ImageCase>& info) {
                           // The test name is the file name up to its first dot, with any
                           // character that is not a letter or digit turned into '_'. For example,
                           // "kvsfx_texts.exe" gives "kvsfx_texts".
                           std::wstring file = info.param.file;
                           std::string name;
                           for (wchar_t ch : file.substr(0, file.find(L'.'))) {
                             name += isalnum(ch) ? static_cast<char>(ch) : '_';
                           }
                           return name;
                         });

// A rewritten program still loads and runs: the subject exits with the length of the title it
// loads from its own string table.
TEST(RewrittenSubject, Runs) {
  struct Case {
    const wchar_t* file;
    DWORD exitCode;
  } cases[] = {{L"default.exe", 7}, {L"texts.exe", 18}, {L"longtitle.exe", 259}, {L"grown.exe", 7}};
  for (const Case& c : cases) {
    std::wstring path = DataPath(c.file);
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process))
        << GetLastError();
    // Each subject gets at most 30 s before its exit code is read.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, c.exitCode) << c.file;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

}  // namespace
