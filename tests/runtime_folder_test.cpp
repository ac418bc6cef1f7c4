// The runtime folder's name, the attempt rule of its creation, its lock file and the removal of
// folders left behind, and the line that tells why a place did not take it.
#include "bootstrap/runtime_folder.h"
#include "bootstrap/runtime_places.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Each case pairs a seed with the exact name FormatRuntimeFolderName must write for it.
struct NameCase {
  uint32_t seed;
  const wchar_t* name;
};

class RuntimeFolderNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(RuntimeFolderNameTest, EightUpperCaseDigitsMostSignificantFirst) {
  // The buffer holds kRuntimeFolderNameUnits plus a terminator. Each expected name is "kv" and
  // eight upper-case hex digits, zero-padded, so 0x12ABCD gives kv0012ABCD.
  wchar_t name[kRuntimeFolderNameUnits + 1];
  FormatRuntimeFolderName(GetParam().seed, name);
  EXPECT_STREQ(GetParam().name, name);
}

// The seeds cover leading zeros, the top bit set, zero and all ones, so both padding and the most
// significant digit are checked.
INSTANTIATE_TEST_SUITE_P(Seeds, RuntimeFolderNameTest,
                         ::testing::Values(NameCase{0x12ABCD, L"kv0012ABCD"},
                                           NameCase{0xA0000000, L"kvA0000000"},
                                           NameCase{0, L"kv00000000"},
                                           NameCase{0xFFFFFFFF, L"kvFFFFFFFF"},
                                           NameCase{0x0F1E2D3C, L"kv0F1E2D3C"}));

struct FolderNameCase {
  const wchar_t* name;
  bool ours;
};

TEST(RuntimeFolderNameTest, OnlyTheFormWeWriteIsOurs) {
  // Only lower-case "kv" followed by exactly eight upper-case hex digits is accepted. Lower-case
  // digits, an upper-case prefix, seven or nine digits, a non-hex G, another prefix, the bare
  // prefix and the lock file's name are all refused.
  const FolderNameCase cases[] = {
      {L"kv0012ABCD", true},   {L"kvFFFFFFFF", true},  {L"kv0012abcd", false},
      {L"KV0012ABCD", false},  {L"kv0012ABC", false},  {L"kv0012ABCDE", false},
      {L"kv0012ABCG", false},  {L"kx0012ABCD", false}, {L"kv", false},
      {L"kvsfx.lock", false},
  };
  // Streaming the name makes a failure show which case broke.
  for (const FolderNameCase& c : cases) EXPECT_EQ(c.ours, IsRuntimeFolderName(c.name)) << c.name;
}

TEST(RuntimeFolderSeedTest, MixesProcessThreadAndTickWithLostBits) {
  // 0x1234 ^ 0x14000 (thread 5 moved up 14 bits) ^ 0x7000 (tick 7 moved up 12 bits).
  EXPECT_EQ(0x12234u, MixRuntimeFolderSeed(0x1234, 0x5, 0x7));
  // Bits shifted past the top are lost, not carried.
  EXPECT_EQ(0u, MixRuntimeFolderSeed(0, 0x40000, 0x100000));
}

// A scripted system: which names exist, what creation answers, the tick count.
struct ScriptedSystem {
  // These are the full paths that ScriptedExists reports as present, so they must carry the same
  // place prefix the code under test builds.
  std::set<std::wstring> taken;
  // ScriptedCreate gives this answer on every call; only 0 counts as success.
  DWORD createError = 0;
  // ScriptedTick returns this unchanged, so the names the test expects step from the seed by a
  // fixed 0x10.
  uint32_t tick = 0x10;
  int existsCalls = 0;
  int createCalls = 0;
  // This is the path of the last successful creation; it stays empty when creation always fails.
  std::wstring made;
};

bool ScriptedExists(void* context, const wchar_t* path) {
  auto* system = static_cast<ScriptedSystem*>(context);
  ++system->existsCalls;
  return system->taken.count(path) != 0;
}

DWORD ScriptedCreate(void* context, const wchar_t* path) {
  auto* system = static_cast<ScriptedSystem*>(context);
  ++system->createCalls;
  // The path is recorded only on success, so a failing case leaves made empty.
  if (system->createError == 0) system->made = path;
  return system->createError;
}

uint32_t ScriptedTick(void* context) { return static_cast<ScriptedSystem*>(context)->tick; }

struct AttemptCase {
  const char* name;
  // takenNames is the count of existing names, starting from the seed.
  int takenNames;       // names, from the seed on, that exist already
  DWORD createError;    // what creation answers for a free name
  DWORD result;         // 0 when made
  int createCalls;
};

class RuntimeFolderAttemptTest : public ::testing::TestWithParam<AttemptCase> {};

TEST_P(RuntimeFolderAttemptTest, AttemptsFollowTheRule) {
  const AttemptCase& c = GetParam();
  ScriptedSystem system;
  system.createError = c.createError;
  const uint32_t seed = 0x1000;
  // This marks the first takenNames names as existing. With 3, the names for 0x1000, 0x1010 and
  // 0x1020 are taken, so the fourth attempt makes kv00001030.
  for (int i = 0; i < c.takenNames; ++i) {
    wchar_t name[kRuntimeFolderNameUnits + 1];
    FormatRuntimeFolderName(seed + i * system.tick, name);
    system.taken.insert(std::wstring(L"C:\\temp\\") + name);
  }
  // The context comes first, then the exists, create and tick callbacks in that order.
  RuntimeFolderSystem ops = {&system, ScriptedExists, ScriptedCreate, ScriptedTick};
  wchar_t path[kPathBufferUnits] = L"C:\\temp\\";
  // The path starts as the place alone, and the 8 passed is its length in units ("C:\temp\").
  DWORD result = CreateRuntimeFolderWith(&ops, seed, path, 8);
  EXPECT_EQ(c.result, result);
  bool made = result == 0;
  EXPECT_EQ(c.createCalls, system.createCalls);
  // Every attempt tests its name first; a race lost at creation makes one more attempt.
  const int expectedExists = c.createError == ERROR_ALREADY_EXISTS
                                 ? kRuntimeFolderAttempts
                                 : std::min(c.takenNames + 1, kRuntimeFolderAttempts);
  // With 99 names taken, min(100, 100) gives 100 checks; with all 100 taken, the same 100 checks
  // happen with no creation. A race lost at every creation also gives 100 checks and 100
  // creations.
  EXPECT_EQ(expectedExists, system.existsCalls);
  if (made) {
    wchar_t name[kRuntimeFolderNameUnits + 1];
    // On success the name must be the one at index takenNames, appended to the place in the
    // caller's buffer.
    FormatRuntimeFolderName(seed + c.takenNames * system.tick, name);
    EXPECT_EQ(std::wstring(L"C:\\temp\\") + name, path);
    EXPECT_EQ(system.made, path);
  } else {
    // On failure the buffer must be cut back to the place alone.
    EXPECT_STREQ(L"C:\\temp\\", path);
  }
}

// The cases imply a limit of 100 attempts. Errors other than ERROR_ALREADY_EXISTS end the run
// after one creation, even when earlier names were taken, as in PathMissing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeFolderAttemptTest,
    ::testing::Values(AttemptCase{"FirstNameFree", 0, 0, 0, 1},
                      AttemptCase{"ThreeNamesTaken", 3, 0, 0, 1},
                      AttemptCase{"NinetyNineTaken", 99, 0, 0, 1},
                      AttemptCase{"AllHundredTaken", 100, 0, ERROR_ALREADY_EXISTS, 0},
                      AttemptCase{"NotWritable", 0, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, 1},
                      AttemptCase{"PathMissing", 2, ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND, 1},
                      AttemptCase{"RaceEveryTime", 0, ERROR_ALREADY_EXISTS, ERROR_ALREADY_EXISTS,
                                  100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RuntimeFolderPathTest, BackslashFollowsTheFolderName) {
  RuntimeFolder folder = {};
  wcscpy(folder.path, L"C:\\temp\\kv0012ABCD");
  // FinishRuntimeFolderPath appends a backslash and sets length. Here "C:\temp\" is 8 units, the
  // name adds 10 and the backslash 1, giving 19.
  FinishRuntimeFolderPath(&folder);
  EXPECT_STREQ(L"C:\\temp\\kv0012ABCD\\", folder.path);
  EXPECT_EQ(19u, folder.length);
}

// A scratch place with runtime folders in it, made by the test.
class RuntimeLockTest : public ::testing::Test {
 protected:
  // Each test gets a fresh place, and the whole tree is removed afterwards.
  void SetUp() override { place_ = MakeScratchDir(); }
  void TearDown() override { RemoveScratchTree(place_); }

  // Makes a folder in the place, with a lock file when asked; its path with a backslash.
  std::wstring MakeFolder(const std::wstring& name, bool lockFile) {
    // place_ is joined to the name directly, so it is taken to end with a separator.
    std::wstring folder = place_ + name + L"\\";
    EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // This two-byte file keeps the folder non-empty; finding it later shows the folder was not
    // touched.
    EXPECT_TRUE(WriteWholeFile(folder + L"ZUDada.dll", {'M', 'Z'}));
    if (lockFile) {
      EXPECT_TRUE(WriteWholeFile(folder + kRuntimeLockName, {}));
    }
    return folder;
  }
  bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // The path must be unchanged after the call, so RemoveLeftRuntimeFolders must restore it after
  // appending each folder's name.
  void RemoveLeft() {
    RuntimeFolder place = {};
    wcscpy(place.path, place_.c_str());
    place.length = static_cast<uint32_t>(place_.size());
    RemoveLeftRuntimeFolders(&place);
    EXPECT_EQ(place_, place.path) << "the place's path is not as it was";
  }

  std::wstring place_;
};

TEST_F(RuntimeLockTest, TheLockIsMadeOnceAndHeldWithoutSharing) {
  RuntimeFolder folder = {};
  std::wstring path = MakeFolder(L"kv00000001", false);
  wcscpy(folder.path, path.c_str());
  KernelHandle lock;
  ASSERT_EQ(0u, CreateRuntimeLock(folder, &lock));
  ASSERT_TRUE(lock.IsValid());
  // Another opening, as a package that looks for folders left behind makes it, is refused.
  HANDLE other = CreateFileW((path + kRuntimeLockName).c_str(), GENERIC_READ, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  DWORD error = GetLastError();
  EXPECT_EQ(INVALID_HANDLE_VALUE, other);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), error);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  // A lock file already there is never taken over.
  KernelHandle second;
  // A second creation on an existing lock file fails with ERROR_FILE_EXISTS and leaves the handle
  // invalid.
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), CreateRuntimeLock(folder, &second));
  EXPECT_FALSE(second.IsValid());
}

TEST_F(RuntimeLockTest, OnlyFoldersOfOursWhoseLockIsFreeAreRemoved) {
  // Only left should go. held has a busy lock, foreign has our name but no lock file, lowerCase
  // and otherName are not of our form, and kv0000EEEE is a file, not a folder.
  std::wstring left = MakeFolder(L"kv0000AAAA", true);
  std::wstring held = MakeFolder(L"kv0000BBBB", true);
  std::wstring foreign = MakeFolder(L"kv0000CCCC", false);
  std::wstring lowerCase = MakeFolder(L"kv0000dddd", true);
  std::wstring otherName = MakeFolder(L"kvstuff", true);
  ASSERT_TRUE(WriteWholeFile(place_ + L"kv0000EEEE", {'x'}));  // a file of our form
  // An open handle with no sharing stands in for a running package holding its lock.
  HANDLE holding = CreateFileW((held + kRuntimeLockName).c_str(), GENERIC_READ | GENERIC_WRITE,
                               0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, holding);
  RemoveLeft();
  // The handle is closed only after removal, so the lock is busy for the whole scan.
  CloseHandle(holding);
  EXPECT_FALSE(Exists(left)) << "a folder left behind stays";
  for (const std::wstring& kept : {held, foreign, lowerCase, otherName}) {
    EXPECT_TRUE(Exists(kept + L"ZUDada.dll")) << "touched: " << kept;
  }
  EXPECT_TRUE(Exists(held + kRuntimeLockName));
  EXPECT_TRUE(Exists(place_ + L"kv0000EEEE"));
}

struct AttemptLineCase {
  const char* name;
  RuntimePlaceFailure failure;
  DWORD error;
};

class PlaceAttemptLineTest : public ::testing::TestWithParam<AttemptLineCase> {};

TEST_P(PlaceAttemptLineTest, NamesTheFolderTheReasonAndTheSystemsText) {
  const AttemptLineCase& c = GetParam();
  RuntimePlaceAttempt attempt = {};
  wcscpy(attempt.place, L"C:\\Users\\a b\\AppData\\Local\\kvsfx\\");
  attempt.failure = c.failure;
  attempt.error = c.error;
  // AppendPlaceAttemptLine appends to this initially empty buffer within the capacity it is given.
  wchar_t line[1024] = L"";
  AppendPlaceAttemptLine(line, std::size(line), attempt, L"the reason");
  // The expected line is the place, ": ", the reason, then ": " and the system's text only when
  // the error is nonzero.
  std::wstring expected = L"C:\\Users\\a b\\AppData\\Local\\kvsfx\\: the reason";
  if (c.error != 0) {
    ASSERT_FALSE(SystemText(c.error).empty());
    expected += L": " + SystemText(c.error);
  }
  EXPECT_EQ(expected, line);
  // The line must hold no CR or LF, so any line break in the system's text must not be carried
  // into it.
  EXPECT_EQ(std::wstring::npos, std::wstring(line).find_first_of(L"\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, PlaceAttemptLineTest,
    ::testing::Values(AttemptLineCase{"AccessDenied", kPlaceNotWritable, ERROR_ACCESS_DENIED},
                      AttemptLineCase{"PathNotFound", kPlaceFolderNotMade, ERROR_PATH_NOT_FOUND},
                      AttemptLineCase{"DiskFull", kPlaceArchiveNotWritten, ERROR_DISK_FULL},
                      AttemptLineCase{"NoSystemError", kPlaceLibraryNotLoaded, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// An error the system has no text for is named by its code.
TEST(PlaceAttemptLine, AnErrorWithoutTextIsNamedByItsCode) {
  RuntimePlaceAttempt attempt = {};
  wcscpy(attempt.place, L"C:\\T\\");
  // The system has no text for this code, so the line ends with "error 0x" and the code in
  // lower-case hex.
  attempt.error = 0x2000FFFF;
  wchar_t line[256] = L"";
  AppendPlaceAttemptLine(line, std::size(line), attempt, L"folder not made");
  EXPECT_STREQ(L"C:\\T\\: folder not made: error 0x2000ffff", line);
}

}  // namespace
