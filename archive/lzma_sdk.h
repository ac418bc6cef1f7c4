// The one place that includes the LZMA SDK's headers (its 7z decoder, CRC and file functions, the
// coders the block decoder drives one by one, and the LZMA encoder kvpack compresses a 7z header
// with; only kvpack links the encoder).
#pragma once

extern "C" {
#include "7z.h"
#include "7zCrc.h"
#include "7zFile.h"
#include "Bcj2.h"
#include "Bra.h"
#include "CpuArch.h"
#include "Delta.h"
#include "Lzma2Dec.h"
#include "LzmaDec.h"
#include "LzmaEnc.h"
}
