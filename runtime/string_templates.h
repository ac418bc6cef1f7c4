// Forced in front of every file of the runtime library on x64 (runtime/CMakeLists.txt): the
// standard library's string members are then instantiated where they are used, instead of being
// taken from the standard library's own instantiations, which handle exceptions and would bring
// the exception runtime along. On x86 cxx_support.cpp instantiates them once instead; each way is
// the smaller one on its architecture (x64: 13 KB less; x86: 3.5 KB more).
#pragma once

#include <bits/c++config.h>
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE 0
