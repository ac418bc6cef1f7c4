// Prints "UNIT KEY" (hexadecimal) for every UTF-16 unit whose WindowsNameKeyUnit is another unit,
// for name_case_gen.py --check to compare with the mapping Python's Unicode data gives.
#include <stdio.h>

#include "format/name_case.h"

int main() {
  for (unsigned u = 0; u < 0x10000; u++) {
    unsigned key = WindowsNameKeyUnit(static_cast<char16_t>(u));
    if (key != u) printf("%04X %04X\n", u, key);
  }
  return 0;
}
