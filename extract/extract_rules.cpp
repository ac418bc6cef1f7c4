// Pure rules of the payload extraction.
#include "extract/extract_rules.h"

#include <wchar.h>

size_t BeginOutputPath(wchar_t* path, size_t capacity, const wchar_t* destDir) {
  size_t length = wcslen(destDir);
  path[0] = L'\0';
  if (length == 0) return 0;
  bool hasSeparator = destDir[length - 1] == L'\\' || destDir[length - 1] == L'/';
  size_t needed = length + (hasSeparator ? 0 : 1) + 1;
  if (needed > capacity) return 0;
  wmemcpy(path, destDir, length);
  if (!hasSeparator) path[length++] = L'\\';
  path[length] = L'\0';
  return length;
}

bool EntryNameFits(size_t baseLength, size_t nameUnits, size_t capacity) {
  // Checking baseLength first keeps capacity - baseLength from wrapping; base 10 and a 6-unit
  // name, terminator included, fill a 16-unit buffer exactly.
  return baseLength <= capacity && nameUnits <= capacity - baseLength;
}

void UseBackslashes(wchar_t* text) {
  for (; *text != L'\0'; ++text) {
    if (*text == L'/') *text = L'\\';
  }
}

namespace {

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

uint64_t RoundToCluster(uint64_t size, uint64_t cluster) {
  if (cluster <= 1) return size;
  // Size 5000 on 4096-byte clusters leaves rest 904 and rounds to 8192; an exact multiple, and 0,
  // come back unchanged.
  uint64_t rest = size % cluster;
  return rest == 0 ? size : SaturatingAdd(size - rest, cluster);
}

void TallySpaceEntry(SpaceTally* tally, const SpaceEntry& entry, uint64_t cluster,
                     bool keepExisting) {
  // An existing file that is kept adds and frees nothing.
  if (entry.exists && keepExisting) return;
  uint64_t rounded = RoundToCluster(entry.size, cluster);
  tally->added = SaturatingAdd(tally->added, rounded);
  // A new file frees nothing and is never written beside an old one, so it sets no replacement
  // margin.
  if (!entry.exists) return;
  tally->freed = SaturatingAdd(tally->freed, RoundToCluster(entry.existingSize, cluster));
  if (rounded > tally->largestReplacement) tally->largestReplacement = rounded;
}

uint64_t RequiredSpace(const SpaceTally& tally) {
  // Added 8192 against freed 12288 clamps to 0, leaving only the largest replacement as the need.
  uint64_t total = tally.added > tally.freed ? tally.added - tally.freed : 0;
  return SaturatingAdd(total, tally.largestReplacement);
}

uint64_t RequiredSpace(const SpaceEntry* entries, size_t count, uint64_t cluster,
                       bool keepExisting) {
  SpaceTally tally = {};
  for (size_t i = 0; i < count; ++i) TallySpaceEntry(&tally, entries[i], cluster, keepExisting);
  return RequiredSpace(tally);
}
