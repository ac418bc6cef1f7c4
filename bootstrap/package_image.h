// Reading the package data behind the extractor's own PE image: the package header and the
// runtime archive's position.
#pragma once

#include <stdint.h>

#include "archive/archive_reader.h"
#include "format/package_layout.h"

// Reads the package header of the image at imagePath into *layout. False when the file cannot
// be opened or read, its PE headers are not usable, or the header is cut short; nothing stays
// open. layout->imageEnd is the image's end also when the header is cut short; every other field
// is 0 unless the header was read.
bool ReadPackageHeader(const wchar_t* imagePath, ImageLayout* layout);

// Finds the runtime archive behind the payload archive (as layout places it) in the image file
// the reader has open. 1 with the absolute offset of its 7z start header in *position, 0 when
// not found (or a read failed). Sets *imageLength to the file's length; the file's read position
// is left anywhere.
int LocateRuntimeArchive(ArchiveReader* reader, const ImageLayout& layout, uint64_t* position,
                         uint64_t* imageLength);
