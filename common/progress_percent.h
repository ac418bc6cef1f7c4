// The progress bar's position for a share of work done, one rule for whoever computes it.
#pragma once

#include <math.h>
#include <stdint.h>

// The bar position for done of total: 0 when total is 0, otherwise done / total * 100 computed
// in double precision (both taken as signed 64-bit values) and rounded to the nearest integer,
// halves away from zero.
inline int PercentOf(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  double ratio = static_cast<double>(static_cast<int64_t>(done)) /
                 static_cast<double>(static_cast<int64_t>(total));
  return static_cast<int>(lround(ratio * 100.0));
}
