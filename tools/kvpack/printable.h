// Text from files and images made printable: names and paths come from anyone, and a control
// character written raw to a terminal or a log moves the cursor, rewrites a line or worse.
#pragma once

#include <string>

// The text with every control character escaped: C0 controls and DEL as "\x1b", C1 controls
// (U+0080 to U+009F) as "\u009b", and every byte outside valid UTF-8 as "\xff".
// Everything else, other Unicode characters included, is kept as it is.
std::string Printable(const std::string& text);
