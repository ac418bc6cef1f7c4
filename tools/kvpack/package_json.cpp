// The JSON document of a package image.
#include "package_json.h"

#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "archive/archive_reader.h"
#include "format/package_layout.h"
#include "file_util.h"
#include "json_writer.h"
#include "kv_version.h"
#include "package_settings.h"
#include "pe_image.h"
#include "products.h"

namespace {

constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;  // 1970-01-01 in 100-ns units
constexpr uint64_t kFileTimeUnitsPerSecond = 10000000;

// A stub larger than this is not read for its version and settings (a damaged image may put its
// image end anywhere); ours have some 100 KB.
constexpr uint32_t kMaxStubBytes = uint32_t{64} << 20;

// The first bytes of the file: the stub up to its image end.
bool ReadStub(const std::string& path, uint32_t imageEnd, std::vector<uint8_t>* stub) {
  // Rejects an image end above kMaxStubBytes before allocating anything, so a damaged image that
  // claims a huge stub is never read; PackageJson then treats the stub as unread and writes
  // "settings" as null.
  if (imageEnd > kMaxStubBytes) return false;
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsValid()) return false;
  stub->resize(imageEnd);
  size_t done = 0;
  // read may return fewer bytes than asked, so the loop keeps going until imageEnd bytes are in; 0
  // (the file is shorter than imageEnd) or -1 fails the whole read rather than leaving a short
  // stub.
  while (done < stub->size()) {
    ssize_t got = read(fd.Get(), stub->data() + done, stub->size() - done);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

void NumberOrNull(JsonWriter* w, const char* key, bool known, uint64_t value) {
  if (known) {
    JsonNumber(w, key, value);
  } else {
    JsonNull(w, key);
  }
}

void StringOrNull(JsonWriter* w, const char* key, const std::map<std::string, std::string>& info,
                  const char* field) {
  auto it = info.find(field);
  if (it == info.end()) {
    JsonNull(w, key);
  } else {
    JsonString(w, key, it->second);
  }
}

// Each entry's name is written from name16, the UTF-16 units as stored, rather than from the UTF-8
// name.
void WriteEntries(JsonWriter* w, const std::vector<ArchiveEntry>& entries) {
  JsonBeginArray(w, "entries");
  for (const ArchiveEntry& entry : entries) {
    JsonBeginObject(w, nullptr);
    JsonString16(w, "name", entry.name16);
    JsonBool(w, "folder", entry.isDir);
    JsonNumber(w, "size", entry.size);
    if (entry.hasTime) {
      JsonString(w, "time", FormatIsoTime(entry.fileTime));
    } else {
      JsonNull(w, "time");
    }
    NumberOrNull(w, "attributes", entry.hasAttributes, entry.attributes);
    // Entries with no data have the block kNoBlock and get null; any other value is written as a
    // number.
    NumberOrNull(w, "block", entry.block != kNoBlock, entry.block);
    JsonEndObject(w);
  }
  JsonEndArray(w);
}

void WriteBlocks(JsonWriter* w, const std::vector<uint64_t>& blocks) {
  JsonBeginArray(w, "blocks");
  for (uint64_t size : blocks) JsonNumber(w, nullptr, size);
  JsonEndArray(w);
}

void WriteStub(JsonWriter* w, const PackageLayout& layout, const std::vector<uint8_t>& stub) {
  if (!layout.hasStub) {
    JsonNull(w, "stub");
    return;
  }
  std::map<std::string, std::string> info = ReadProductInfo(stub);
  JsonBeginObject(w, "stub");
  // The stub's size is its image end, because the stub runs from offset 0 up to that point.
  JsonNumber(w, "size", layout.imageEnd);
  StringOrNull(w, "version", info, "version");
  StringOrNull(w, "lzmaSdk", info, "lzma-sdk");
  JsonEndObject(w);
}

void WriteHeader(JsonWriter* w, const PackageLayout& layout) {
  if (!layout.hasHeader) {
    JsonNull(w, "header");
    return;
  }
  JsonBeginObject(w, "header");
  // The package header starts right where the executable image ends, so its offset is imageEnd.
  JsonNumber(w, "offset", layout.imageEnd);
  JsonNumber(w, "size", kPackageHeaderBytes);
  JsonNumber(w, "payloadSize", layout.payloadSize);
  JsonNumber(w, "declaredSize", layout.declaredSize);
  JsonEndObject(w);
}

void WritePayload(JsonWriter* w, const PackageLayout& layout) {
  if (!layout.hasPayload) {
    JsonNull(w, "payload");
    return;
  }
  // bytes adds up every entry's size, folders included, while files counts only non-folders;
  // folders is whatever remains of the list, so 5 entries with 3 files give 2 folders.
  uint64_t files = 0, bytes = 0;
  for (const ArchiveEntry& entry : layout.payload) {
    files += entry.isDir ? 0 : 1;
    bytes += entry.size;
  }
  JsonBeginObject(w, "payload");
  JsonNumber(w, "offset", layout.payloadOffset);
  JsonNumber(w, "size", layout.payloadSize);
  JsonNumber(w, "files", files);
  JsonNumber(w, "folders", layout.payload.size() - files);
  JsonNumber(w, "bytes", bytes);
  WriteBlocks(w, layout.payloadBlockSizes);
  WriteEntries(w, layout.payload);
  JsonEndObject(w);
}

void WriteRuntime(JsonWriter* w, const std::string& path, const PackageLayout& layout) {
  if (!layout.hasRuntime) {
    JsonNull(w, "runtime");
    return;
  }
  std::vector<uint8_t> library = layout.library;
  std::string reason;
  // When the data was checked, the layout already holds the library's bytes (at most
  // kMaxKeptLibraryBytes of them). Otherwise the library is decoded now. If decoding fails,
  // "library" becomes null, the reason is dropped, and the document goes on.
  bool decoded = !library.empty() || ReadRuntimeLibrary(path, layout, &library, &reason);
  uint16_t machine = 0;
  JsonBeginObject(w, "runtime");
  JsonNumber(w, "offset", layout.runtimeOffset);
  // The runtime archive is taken to run to the declared end, so any signature tail behind it is
  // not counted.
  JsonNumber(w, "size", layout.declaredSize - layout.runtimeOffset);
  if (decoded) {
    std::map<std::string, std::string> info = ReadProductInfo(library);
    JsonBeginObject(w, "library");
    // A library whose PE header cannot be read still gets an object, with "architecture" null.
    if (ReadPeMachine(library.data(), library.size(), &machine)) {
      JsonString(w, "architecture", MachineName(machine));
    } else {
      JsonNull(w, "architecture");
    }
    StringOrNull(w, "version", info, "version");
    JsonEndObject(w);
  } else {
    JsonNull(w, "library");
  }
  WriteBlocks(w, layout.runtimeBlockSizes);
  WriteEntries(w, layout.runtime);
  JsonEndObject(w);
}

void WriteSignature(JsonWriter* w, const PackageLayout& layout) {
  // An unsigned image has certificateTableSize 0 and gets null, even though signatureTail is also
  // 0 in that case.
  if (layout.certificateTableSize == 0) {
    JsonNull(w, "signature");
    return;
  }
  JsonBeginObject(w, "signature");
  // The table sits at the very end of the file, and the padding is the part of the tail before it.
  // With actualSize 1000, signatureTail 24 and a table of 20, offset is 980 and padding is 4.
  JsonNumber(w, "offset", layout.actualSize - layout.certificateTableSize);
  JsonNumber(w, "size", layout.certificateTableSize);
  JsonNumber(w, "padding", layout.signatureTail - layout.certificateTableSize);
  JsonEndObject(w);
}

}  // namespace

// For dates before 1970 the seconds are rounded toward minus infinity, so the fraction is never
// negative. With fileTime 5 units before the epoch, seconds is -(5 + 9999999) / 10^7 = -1, and
// rest is -5 + 10000000 = 9999995, which gives "1969-12-31T23:59:59.9999995Z".
std::string FormatIsoTime(uint64_t fileTime) {
  // Whole seconds since 1970 (rounded down, also before 1970) and the 100-ns rest.
  int64_t seconds = fileTime >= kUnixEpochFileTime
                        ? static_cast<int64_t>((fileTime - kUnixEpochFileTime) / kFileTimeUnitsPerSecond)
                        : -static_cast<int64_t>((kUnixEpochFileTime - fileTime + kFileTimeUnitsPerSecond - 1) /
                                                kFileTimeUnitsPerSecond);
  // The unsigned difference wraps for times before 1970, and casting it to int64_t brings back the
  // negative count. Subtracting the rounded-down seconds leaves a rest from 0 to 9999999.
  uint64_t rest = static_cast<uint64_t>(static_cast<int64_t>(fileTime - kUnixEpochFileTime) -
                                        seconds * static_cast<int64_t>(kFileTimeUnitsPerSecond));
  time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  char text[64];
  // "?" stands in for any time that gmtime_r cannot break into calendar fields, or that strftime
  // cannot format.
  if (gmtime_r(&t, &parts) == nullptr || strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts) == 0) {
    return "?";
  }
  std::string iso = text;
  if (rest != 0) {
    char fraction[32];
    snprintf(fraction, sizeof fraction, ".%07llu", static_cast<unsigned long long>(rest));
    std::string f = fraction;
    while (f.back() == '0') f.pop_back();
    iso += f;
  }
  return iso + "Z";
}

std::string PackageJson(const std::string& path, const PackageLayout& layout,
                        const VerifyOutcome* verify) {
  std::vector<uint8_t> stub;
  // Settings depend on the stub's bytes, and the carried controls depend on the settings. A
  // failure at any step leaves later steps unrun, and the messages collected in error are not
  // used.
  bool haveStub = layout.hasStub && ReadStub(path, layout.imageEnd, &stub);
  ImageSettings settings;
  std::string error;
  bool haveSettings = haveStub && ReadPackageSettings(stub, &settings, &error);
  if (haveSettings) {
    settings.haveControls = ReadCarriedSettings(path, layout, &settings.controls, &error);
  }

  JsonWriter w;
  JsonBeginObject(&w, nullptr);
  JsonString(&w, "kvpack", KV_VERSION);
  JsonString(&w, "file", path);
  if (layout.hasStub) {
    JsonString(&w, "architecture", MachineName(layout.machine));
  } else {
    JsonNull(&w, "architecture");
  }
  WriteStub(&w, layout, stub);
  WriteHeader(&w, layout);
  // declaredSize is null until the header is read, and actualSize is null until the file is
  // opened; both track how far ReadPackageImage got.
  NumberOrNull(&w, "declaredSize", layout.hasHeader, layout.declaredSize);
  NumberOrNull(&w, "actualSize", layout.opened, layout.actualSize);
  WriteSignature(&w, layout);
  WritePayload(&w, layout);
  WriteRuntime(&w, path, layout);
  if (haveSettings) {
    WriteSettingsJson(&w, settings);
  } else {
    JsonNull(&w, "settings");
  }
  // "verify" is written last, and only when a verify outcome is passed in; an empty reason is
  // written as null.
  if (verify != nullptr) {
    JsonBeginObject(&w, "verify");
    JsonString(&w, "outcome", verify->outcome);
    if (verify->reason.empty()) {
      JsonNull(&w, "reason");
    } else {
      JsonString(&w, "reason", verify->reason);
    }
    JsonEndObject(&w);
  }
  JsonEndObject(&w);
  return w.out;
}
