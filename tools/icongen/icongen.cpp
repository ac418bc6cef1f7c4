// Draws the extractor's icon, a closed cardboard box, at six sizes into one .ico file of PNG images
// (8-bit RGBA, each packed as small as zlib makes it). The systems the extractor runs on (Vista
// and later) read PNG icon images at every size; as PNG the six take a fraction of the bytes that
// 32-bit DIBs would.
// With a second file name it also writes there the CRC-32 of the images (in directory order, as the
// icon resources carry them) as the line "icon-crc=XXXXXXXX", by which kvpack tells this icon from
// a package author's.
// Usage: icongen OUTPUT.ico [ICON-CRC.txt]
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <zlib.h>

#include <vector>

namespace {

const int kSizes[] = {16, 24, 32, 48, 64, 256};
constexpr int kSamples = 4;  // samples per pixel in each direction

struct Point {
  double x, y;
};
struct Rgb {
  double r, g, b;
};

// The box in unit coordinates (y downwards): top, left and right faces.
const Point kTop[] = {{0.5, 0.06}, {0.94, 0.27}, {0.5, 0.48}, {0.06, 0.27}};
const Point kLeft[] = {{0.06, 0.27}, {0.5, 0.48}, {0.5, 0.95}, {0.06, 0.74}};
const Point kRight[] = {{0.5, 0.48}, {0.94, 0.27}, {0.94, 0.74}, {0.5, 0.95}};
const Rgb kTopColour = {226, 188, 138};
const Rgb kLeftColour = {199, 150, 92};
const Rgb kRightColour = {158, 108, 58};
const Rgb kTapeColour = {244, 226, 180};
const Rgb kEdgeColour = {86, 56, 26};

bool Inside(const Point* poly, int count, Point p) {
  bool in = false;
  for (int i = 0, j = count - 1; i < count; j = i++) {
    if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
        p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x) {
      in = !in;
    }
  }
  return in;
}

double SegmentDistance(Point a, Point b, Point p) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return sqrt(ex * ex + ey * ey);
}

double EdgeDistance(const Point* poly, int count, Point p) {
  double best = 1e9;
  for (int i = 0, j = count - 1; i < count; j = i++) {
    double d = SegmentDistance(poly[j], poly[i], p);
    if (d < best) best = d;
  }
  return best;
}

// Colour of one sample; false where the sample is outside the box.
bool Sample(Point p, double edgeWidth, Rgb* colour) {
  const Point* faces[] = {kTop, kLeft, kRight};
  const Rgb* colours[] = {&kTopColour, &kLeftColour, &kRightColour};
  for (int f = 0; f < 3; ++f) {
    if (!Inside(faces[f], 4, p) && EdgeDistance(faces[f], 4, p) > edgeWidth) continue;
    if (EdgeDistance(faces[f], 4, p) <= edgeWidth) {
      *colour = kEdgeColour;
      return true;
    }
    *colour = *colours[f];
    // A strip of tape across the lid and down the front edge's faces.
    double tape = 0.07;
    if (f == 0 && SegmentDistance({0.28, 0.165}, {0.72, 0.375}, p) < tape) *colour = kTapeColour;
    if (f == 2 && SegmentDistance({0.72, 0.375}, {0.72, 0.60}, p) < tape) *colour = kTapeColour;
    return true;
  }
  return false;
}

void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Renders the box at size x size pixels: straight RGBA, top row first.
std::vector<uint8_t> Render(int size) {
  std::vector<uint8_t> rgba;
  double edgeWidth = 0.75 / size > 0.018 ? 0.75 / size : 0.018;
  for (int row = 0; row < size; ++row) {
    for (int col = 0; col < size; ++col) {
      Rgb sum = {0, 0, 0};
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          Point p = {(col + (sx + 0.5) / kSamples) / size, (row + (sy + 0.5) / kSamples) / size};
          Rgb c;
          if (!Sample(p, edgeWidth, &c)) continue;
          sum.r += c.r;
          sum.g += c.g;
          sum.b += c.b;
          ++hits;
        }
      }
      rgba.push_back(hits ? static_cast<uint8_t>(sum.r / hits) : 0);
      rgba.push_back(hits ? static_cast<uint8_t>(sum.g / hits) : 0);
      rgba.push_back(hits ? static_cast<uint8_t>(sum.b / hits) : 0);
      rgba.push_back(static_cast<uint8_t>(255 * hits / (kSamples * kSamples)));
    }
  }
  return rgba;
}

void PutBe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& body) {
  PutBe32(out, static_cast<uint32_t>(body.size()));
  size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), body.begin(), body.end());
  uLong crc = crc32(0L, out->data() + start, static_cast<uInt>(out->size() - start));
  PutBe32(out, static_cast<uint32_t>(crc));
}

int Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// One row filtered with PNG filter type `type` (0 to 4) behind its type byte.
void FilterRow(const uint8_t* line, const uint8_t* above, int bytes, int type, std::vector<uint8_t>* out) {
  out->push_back(static_cast<uint8_t>(type));
  for (int k = 0; k < bytes; ++k) {
    int a = k >= 4 ? line[k - 4] : 0;
    int b = above ? above[k] : 0;
    int c = above && k >= 4 ? above[k - 4] : 0;
    int predictor = 0;
    switch (type) {
      case 1: predictor = a; break;
      case 2: predictor = b; break;
      case 3: predictor = (a + b) / 2; break;
      case 4: predictor = Paeth(a, b, c); break;
    }
    out->push_back(static_cast<uint8_t>(line[k] - predictor));
  }
}

// The filtered image data: every row with filter `type`, or with type 5 each row with the filter
// whose output has the smallest sum of magnitudes (the usual heuristic).
std::vector<uint8_t> FilterImage(const std::vector<uint8_t>& rgba, int size, int type) {
  std::vector<uint8_t> rows;
  const int bytes = size * 4;
  for (int row = 0; row < size; ++row) {
    const uint8_t* line = &rgba[static_cast<size_t>(row) * bytes];
    const uint8_t* above = row > 0 ? line - bytes : nullptr;
    if (type < 5) {
      FilterRow(line, above, bytes, type, &rows);
      continue;
    }
    std::vector<uint8_t> best;
    long bestCost = -1;
    for (int t = 0; t < 5; ++t) {
      std::vector<uint8_t> candidate;
      FilterRow(line, above, bytes, t, &candidate);
      long cost = 0;
      for (size_t k = 1; k < candidate.size(); ++k) cost += abs(static_cast<int8_t>(candidate[k]));
      if (bestCost < 0 || cost < bestCost) {
        bestCost = cost;
        best = candidate;
      }
    }
    rows.insert(rows.end(), best.begin(), best.end());
  }
  return rows;
}

// A zlib stream of data at the highest level with the given strategy; empty on failure.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, int strategy) {
  z_stream stream = {};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, strategy) != Z_OK) return {};
  std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : std::vector<uint8_t>();
}

// A PNG file of the image, 8-bit RGBA: the smallest of every row filter choice and deflate
// strategy tried. Empty on failure.
std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgba, int size) {
  std::vector<uint8_t> idat;
  for (int type = 0; type <= 5; ++type) {
    std::vector<uint8_t> rows = FilterImage(rgba, size, type);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED}) {
      std::vector<uint8_t> packed = Compress(rows, strategy);
      if (packed.empty()) return {};
      if (idat.empty() || packed.size() < idat.size()) idat = packed;
    }
  }
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBe32(&header, size);
  PutBe32(&header, size);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  PutChunk(&png, "IHDR", header);
  PutChunk(&png, "IDAT", idat);
  PutChunk(&png, "IEND", {});
  return png;
}

// Writes a whole file; on failure says so and removes it.
bool WriteFile(const char* path, const void* data, size_t size) {
  FILE* f = fopen(path, "wb");
  if (f == nullptr) {
    perror(path);
    return false;
  }
  bool ok = fwrite(data, 1, size, f) == size;
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "icongen: cannot write %s\n", path);
    remove(path);
  }
  return ok;
}

std::vector<uint8_t> DrawImage(int size) {
  std::vector<uint8_t> rgba = Render(size);
  return EncodePng(rgba, size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: icongen OUTPUT.ico [ICON-CRC.txt]\n");
    return 2;
  }
  const int count = static_cast<int>(sizeof(kSizes) / sizeof(kSizes[0]));
  std::vector<std::vector<uint8_t>> images;
  for (int size : kSizes) {
    images.push_back(DrawImage(size));
    if (images.back().empty()) {
      fprintf(stderr, "icongen: cannot compress the %d-pixel image\n", size);
      return 1;
    }
  }
  std::vector<uint8_t> file;
  Put16(&file, 0);
  Put16(&file, 1);
  Put16(&file, count);
  uint32_t offset = 6 + 16 * count;
  for (int i = 0; i < count; ++i) {
    file.push_back(static_cast<uint8_t>(kSizes[i] >= 256 ? 0 : kSizes[i]));
    file.push_back(static_cast<uint8_t>(kSizes[i] >= 256 ? 0 : kSizes[i]));
    file.push_back(0);
    file.push_back(0);
    Put16(&file, 1);
    Put16(&file, 32);
    Put32(&file, static_cast<uint32_t>(images[i].size()));
    Put32(&file, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  uLong crc = crc32(0L, Z_NULL, 0);
  for (const auto& image : images) {
    file.insert(file.end(), image.begin(), image.end());
    crc = crc32(crc, image.data(), static_cast<uInt>(image.size()));
  }
  if (!WriteFile(argv[1], file.data(), file.size())) return 1;
  if (argc == 3) {
    char line[32];
    int length = snprintf(line, sizeof line, "icon-crc=%08lx\n", static_cast<unsigned long>(crc));
    if (!WriteFile(argv[2], line, static_cast<size_t>(length))) return 1;
  }
  return 0;
}
