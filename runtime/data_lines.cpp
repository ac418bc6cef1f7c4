// Line splitting, UTF-8 decoding and number parsing for the data files.
#include "data_lines.h"

#include <iterator>

#include <windows.h>

#include "common/handle_owners.h"
#include "common/path_helpers.h"

// The first call only measures; the second fills a buffer of exactly that size. A failed measure
// gives an empty string.
std::wstring Utf8ToWide(const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()),
                                  nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &out[0], units);
  return out;
}

// The same measure-then-fill pattern, counting UTF-8 bytes.
std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                  0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], bytes,
                      nullptr, nullptr);
  return out;
}

std::vector<std::wstring> SplitDataLines(const std::string& bytes) {
  size_t start = 0;
  // A byte-order mark is recognised only at the very start of the file.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  std::vector<std::wstring> lines;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    // For "a\r\nb", the first pass ends at the LF and the next starts after it; a trailing LF ends
    // the loop because start reaches the size.
    size_t next = end == std::string::npos ? bytes.size() : end + 1;
    if (end == std::string::npos) end = bytes.size();
    size_t stop = end;
    // The stop > start test keeps an empty line from reading the byte before it.
    if (stop > start && bytes[stop - 1] == '\r') --stop;
    lines.push_back(Utf8ToWide(bytes.substr(start, stop - start)));
    start = next;
  }
  return lines;
}

// "-0" is accepted; "", "-", "+5" and any space are rejected.
bool ParseDecimal(const std::wstring& text, int& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == L'-') {
    negative = true;
    ++i;
  }
  if (i == text.size()) return false;
  long long number = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
    number = number * 10 + (text[i] - L'0');
    // The limit allows 2147483648 so that "-2147483648" parses; checking after each digit keeps
    // the long long from overflowing, and the positive case is refused after the sign is applied.
    if (number > 2147483648LL) return false;
  }
  if (negative) number = -number;
  if (number > 2147483647LL) return false;
  value = static_cast<int>(number);
  return true;
}

std::wstring DecimalText(long long value) {
  wchar_t digits[24];
  size_t pos = std::size(digits);
  // Negating in unsigned arithmetic gives LLONG_MIN's magnitude, 9223372036854775808, without
  // signed overflow. Nineteen digits and a sign fit in 24 units.
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  do {
    digits[--pos] = static_cast<wchar_t>(L'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--pos] = L'-';
  return std::wstring(digits + pos, std::size(digits) - pos);
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
  // A runtime folder in a deep temporary folder has long paths: they go in their extended form.
  std::wstring extended(kFileSystemPathUnits, L'\0');
  KernelHandle file(CreateFileW(FileSystemPath(path.c_str(), &extended[0], extended.size()),
                               GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return false;
  bool ok = false;
  LARGE_INTEGER size;
  // Data files are small; anything past 64 MiB is not one of ours.
  if (GetFileSizeEx(file.Get(), &size) && size.QuadPart <= (64 << 20)) {
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD done = 0;
    // An empty file succeeds without a read; a short read counts as a failure.
    ok = bytes.empty() ||
         (ReadFile(file.Get(), &bytes[0], static_cast<DWORD>(bytes.size()), &done, nullptr) &&
          done == bytes.size());
  }
  // Once the file is open, a failure leaves bytes empty rather than partly filled.
  if (!ok) bytes.clear();
  return ok;
}
