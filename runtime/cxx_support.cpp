// What the C++ standard library needs from this library, which is built without C++ exceptions.
// The standard library's own allocation functions and throw helpers would throw, and with them
// come the exception runtime, the unwinder and a symbol demangler: two thirds of the library's
// size. Here they raise a structured exception instead. The situations they report (memory
// exhausted, a size past a container's limit) would have ended the process as an uncaught C++
// exception anyway; as a structured exception they reach the extractor's own safety nets, which
// tell the user and clean up.
#include <windows.h>

#include <stdlib.h>

#include <new>
#include <string>

namespace {

constexpr DWORD kStatusNoMemory = 0xC0000017;         // STATUS_NO_MEMORY
constexpr DWORD kStatusAssertionFailure = 0xC0000420;  // STATUS_ASSERTION_FAILURE

[[noreturn]] void Fail(DWORD code) {
  for (;;) RaiseException(code, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

}  // namespace

void* operator new(size_t size) {
  void* block = malloc(size != 0 ? size : 1);
  if (block == nullptr) Fail(kStatusNoMemory);
  return block;
}

void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }

namespace std {

void __throw_bad_alloc() { Fail(kStatusNoMemory); }
void __throw_bad_array_new_length() { Fail(kStatusNoMemory); }
void __throw_length_error(const char*) { Fail(kStatusAssertionFailure); }
void __throw_logic_error(const char*) { Fail(kStatusAssertionFailure); }
void __throw_out_of_range_fmt(const char*, ...) { Fail(kStatusAssertionFailure); }

}  // namespace std

// The string classes' members, instantiated here without exception handling: the standard
// library's own instantiations handle exceptions and would bring the exception runtime back.
// Where the library's files instantiate them themselves (string_templates.h), nothing is needed.
#if _GLIBCXX_EXTERN_TEMPLATE
template class std::basic_string<char>;
template class std::basic_string<wchar_t>;
#endif
