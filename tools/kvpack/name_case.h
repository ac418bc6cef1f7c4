// Names as Windows compares them, over UTF-16 units: which names it takes for one (case), and
// which it reserves for devices. Pure functions without dependencies, for whatever in the project
// names files on Windows.
#pragma once

#include <stddef.h>

#include <string>

// The unit that stands for u when names are compared: two units for which Unicode's simple case
// folding gives one unit, or upper-casing one unit at a time (as the NTFS file system does)
// does, have the same key; so do the units these two relations join through a third. ASCII
// letters stand for themselves in lower case. Units outside the Basic Multilingual Plane
// (surrogates) and units without case stand for themselves.
char16_t WindowsNameKeyUnit(char16_t u);

// The name with every unit replaced by its WindowsNameKeyUnit: names that Windows may take for one have
// one key.
std::u16string WindowsNameKey(const std::u16string& name);

// True when Windows may take a and b for one name.
bool SameNameOnWindows(const std::u16string& a, const std::u16string& b);

// True when the name component (length units, no separator) is reserved for a device: its stem
// (up to the first dot, blanks at its end dropped) is CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM or
// LPT followed by a digit 0 to 9 or a superscript digit 1 to 3 (U+00B9, U+00B2, U+00B3), in any
// case of the ASCII letters. Windows opens the device for "nul" and "nul.txt" alike.
bool IsReservedDeviceName(const char16_t* component, size_t length);
