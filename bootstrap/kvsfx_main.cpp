// Entry point of the extractor stub. The stub is linked without the C runtime's start-up code:
// that code would parse a command line the program does not read, install an exception filter
// that SfxMain replaces and run constructors the stub does not have, and it adds a tenth of the
// stub's size. KvsfxEntry is the image's entry point instead; the C runtime library itself
// (msvcrt.dll) initialises when it is loaded, as for any importer.
#include "bootstrap/sfx_main.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) { return SfxMain(instance); }

extern "C" void WINAPI KvsfxEntry() {
  int code = wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWDEFAULT);
  ExitProcess(static_cast<UINT>(code));
}
