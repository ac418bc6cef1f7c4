// The decoder's one door to the LZMA SDK's headers: its 7z decoder, CRC and file functions and
// the coders the block decoder drives one by one. Private to archive/; the format library reaches
// the SDK's signature, CRC and encoder through its own files.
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
}
