// A package author's own icon: a Windows icon file (.ico), checked, and put into a stub's
// resources in place of its icon group MAINICON.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

#include "pe_resources.h"

// One image of an icon file, with the directory fields that the icon group repeats.
struct IconImage {
  uint8_t width = 0;   // pixels; 0 stands for 256
  uint8_t height = 0;
  uint8_t colorCount = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  std::vector<uint8_t> data;  // a PNG file or a DIB (header, colours, image and mask)
};

constexpr size_t kMaxIconImages = 16;

// Reads a Windows icon file: the 6-byte header (reserved 0, type 1, 1 to 16 images), the
// directory and every image, which must lie inside the file without overlapping, and be a PNG
// or a DIB whose header gives the size the directory gives and whose data holds all its pixels.
// Returns false with a one-line reason otherwise.
bool ParseIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>* images,
                   std::string* error);

// Replaces the icon group MAINICON and the icon images it lists with the given images, which
// take the lowest icon ids that are free; they keep the group's language. False when the stub has
// no such group or its group is damaged.
bool ReplaceMainIcon(std::vector<ResourceLeaf>* leaves, const std::vector<IconImage>& images,
                     std::string* error);

// The images of the icon group MAINICON, concatenated in the group's order (as an icon file holds
// them after its directory). False when the stub has no such group or an image it lists.
bool ReadMainIconImages(std::vector<ResourceLeaf>* leaves, std::vector<uint8_t>* images);
