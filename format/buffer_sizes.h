// The sizes of the extractor's text buffers, in one place for the stub, the wizard, the
// extraction and the runtime library's callers.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Every full path the extractor builds lives in a PathBuffer of this many UTF-16 units: the
// system takes paths of up to 32767 units (in their extended-length form), and a PathBuffer
// holds any of them with its terminator. Short names and titles use buffers of kNameBufferUnits.
constexpr size_t kPathBufferUnits = 32768;
constexpr size_t kNameBufferUnits = 260;
// The runtime library takes buffer sizes in bytes: a PathBuffer is passed as this many.
constexpr int kPathBufferBytes = static_cast<int>(kPathBufferUnits * sizeof(uint16_t));
