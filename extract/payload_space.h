// The space the payload's files need at a destination against what its volume has free: the
// payload archive's header is read once and its entries kept for every measurement, on any
// thread, until their last holder lets them go. The rule itself is RequiredSpace
// (extract/extract_rules.h); a file that would replace another counts as the extraction writes
// it, beside the old one until one rename puts it in place.
#pragma once

#include <windows.h>
#include <stdint.h>

struct PayloadEntries;

// Opens the payload archive at payloadOffset in the image and keeps its entries, held once by
// the caller. 0, or the archive result or system error code that stopped it (*entries null).
int OpenPayloadEntries(const wchar_t* imagePath, uint64_t payloadOffset, PayloadEntries** entries);
// One more holder of entries; each holder releases once. The last release closes the archive.
void HoldPayloadEntries(PayloadEntries* entries);
void ReleasePayloadEntries(PayloadEntries* entries);

// What a measurement found; a figure that is not known is 0.
struct SpaceFigures {
  bool requiredKnown;
  uint64_t required;   // bytes the payload's files need on the destination's volume
  bool availableKnown;
  uint64_t available;  // bytes the system lets this user write there
};

// Measures the payload at destination (a full path, which need not exist): the volume's free
// bytes and cluster size at the destination's nearest existing folder, and each file's size
// against the file of its name there now (with keepExisting, /O=skip, an existing file is
// kept). Stops early, with the required figure unknown, once *stop is non-zero (stop may be
// null). Every call may block on a slow or dead network path.
void MeasurePayloadSpace(const PayloadEntries* entries, const wchar_t* destination,
                         bool keepExisting, const volatile LONG* stop, SpaceFigures* figures);

// True when both figures are known and the files need more than there is: only then is a
// destination refused. A volume that gives no figure is not.
bool SpaceFallsShort(const SpaceFigures& figures);
