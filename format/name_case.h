// Names as Windows compares them, over UTF-16 units: which names it takes for one, whatever their
// case. Pure functions over a generated table (format/name_case_gen.py), for whatever in the
// project names files on Windows; the names it reserves for devices are the entry-name rule's.
#pragma once

#include <stddef.h>

#include <string>

// The unit that stands for u when names are compared: two units for which Unicode's simple case
// folding gives one unit, or upper-casing one unit at a time (as the NTFS file system does)
// does, have the same key; so do the units these two relations join through a third. ASCII
// letters stand for themselves in lower case. Units outside the Basic Multilingual Plane
// (surrogates) and units without case stand for themselves.
char16_t WindowsNameKeyUnit(char16_t u);

// The name with every unit replaced by its WindowsNameKeyUnit: names that Windows may take for
// one have one key.
std::u16string WindowsNameKey(const std::u16string& name);

// True when Windows may take a and b for one name.
bool SameNameOnWindows(const std::u16string& a, const std::u16string& b);
