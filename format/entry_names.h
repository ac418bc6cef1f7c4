// The one rule for an archive entry's name: names that stay below the destination folder and that
// Windows creates as they are written. The extractor refuses an entry that breaks it; kvpack
// refuses to pack a file whose name would break it, with kvpack's own extra refusal beside it.
#pragma once

#include <stddef.h>
#include <stdint.h>

// What is wrong with a name, the first problem met from its start.
enum EntryNameProblem : int {
  kNameOk = 0,
  kNameEmptyComponent,      // "", "a//b", "a/"
  kNameDotComponent,        // "." or ".." as a component
  kNameControlCharacter,    // a unit below 0x20, or 0x7F
  kNameRefusedCharacter,    // one of < > : " | ? * (and '\' where it does not separate)
  kNameTrailingDotOrSpace,  // a component ending in '.' or ' ', which Windows drops
  kNameDeviceName,          // a name reserved for a device (IsReservedDeviceName)
};

// Which characters separate components. The extractor takes both '/' and '\' (a name in the
// archive may use either). kvpack's names come from Linux file names, in which '\' is an
// ordinary character that the extractor would take for a separator: there it is refused.
enum class NameSeparators { kSlashOrBackslash, kSlashOnly };

// Checks the length units of name (UTF-16). Returns kNameOk or the first problem; *at (when not
// null) gets the index of the offending unit, or of the start of the offending component.
// An absolute name ("\x", "\\server\share\x"), a drive prefix ("C:x") and a stream name ("a:b")
// are refused by these rules too.
EntryNameProblem CheckEntryNameUnits(const char16_t* name, size_t length,
                                     NameSeparators separators, size_t* at);

// The extractor's question, over a zero-terminated name: true when it breaks no rule.
bool IsSafeEntryName(const char16_t* name);
#ifdef _WIN32
bool IsSafeEntryName(const wchar_t* name);
#endif

// True when the name component (length units, no separator) is reserved for a device: its stem
// (up to the first dot, blanks at its end dropped) is CON, PRN, AUX, NUL, CONIN$, CONOUT$, or COM
// or LPT followed by a digit 0 to 9 or a superscript digit 1 to 3 (U+00B9, U+00B2, U+00B3), in
// any case of the ASCII letters. Windows opens the device for "nul" and "nul.txt" alike. COM0 and
// LPT0 as well: Windows' naming rules list them as reserved, and a package must install wherever
// a version of Windows reserves a name; refusing one costs the author a rename.
bool IsReservedDeviceName(const char16_t* component, size_t length);
