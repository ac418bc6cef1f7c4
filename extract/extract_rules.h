// Pure rules of the payload extraction: the output path of an entry below the destination
// folder, the space its files need on the destination's volume (and, through progress_percent.h,
// the progress bar's position).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/progress_percent.h"

// Starts an output path: copies destDir into path (capacity units) and ends it with a separator,
// adding a backslash unless destDir already ends in '\' or '/'. Returns the length written, or 0
// (path empty) when destDir is empty or does not fit with its separator and a terminator.
size_t BeginOutputPath(wchar_t* path, size_t capacity, const wchar_t* destDir);

// True when an entry name of nameUnits units, its terminator included, fits behind the first
// baseLength units of a path buffer of capacity units.
bool EntryNameFits(size_t baseLength, size_t nameUnits, size_t capacity);

// Turns every '/' of text into a backslash, in place.
void UseBackslashes(wchar_t* text);

// One file of the payload as the space rule sees it: its size, and whether a file of its name is
// at the destination already, with that file's size.
struct SpaceEntry {
  uint64_t size;
  bool exists;
  uint64_t existingSize;
};

// The running sums of the space rule over the payload's files, in any order; zeroed to begin.
struct SpaceTally {
  uint64_t added;                // the new files' sizes, rounded up to the cluster
  uint64_t freed;                // the rounded sizes of the files they replace
  uint64_t largestReplacement;   // the largest rounded size of a file that replaces another
};

// size rounded up to a multiple of cluster (0 and 1: no rounding); UINT64_MAX when that overflows.
uint64_t RoundToCluster(uint64_t size, uint64_t cluster);

// Adds one file to the tally. A file replacing another is written beside it and renamed over it,
// so both exist for a while: the largest such file is needed on top of the total. With
// keepExisting (/O=skip) a file that exists is kept and the entry needs nothing.
void TallySpaceEntry(SpaceTally* tally, const SpaceEntry& entry, uint64_t cluster,
                     bool keepExisting);
// The bytes the tallied files need: what they add less what they free, 0 when that is negative,
// plus the largest replacement. Saturates at UINT64_MAX.
uint64_t RequiredSpace(const SpaceTally& tally);
// The same over a list of files.
uint64_t RequiredSpace(const SpaceEntry* entries, size_t count, uint64_t cluster,
                       bool keepExisting);
