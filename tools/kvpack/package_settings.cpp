// Reading a package's settings from its stub.
#include "package_settings.h"

#include <stdio.h>

#include "archive/archive_reader.h"
#include "format/seven_zip_format.h"
#include "icon_file.h"
#include "pe_resources.h"
#include "products.h"

namespace {

// Whether the stub's icon is the one it was built with: its KVINFO records the CRC of the default
// icon's images ("icon-crc"), which kvpack --icon replaces together with the images.
std::string IconKind(const std::vector<uint8_t>& stub) {
  // The recorded CRC is looked up first, so a stub whose KVINFO lacks "icon-crc" reads as
  // "unknown" without its resources being parsed.
  std::map<std::string, std::string> info = ReadProductInfo(stub);
  auto recorded = info.find("icon-crc");
  std::vector<ResourceLeaf> leaves;
  std::vector<uint8_t> images;
  std::string error;
  // Each of these failures gives "unknown" rather than an error, so the icon never makes
  // ReadPackageSettings fail.
  if (recorded == info.end() || !ReadResources(stub, &leaves, &error) ||
      !ReadMainIconImages(&leaves, &images)) {
    return "unknown";
  }
  char crc[16];
  // The CRC is written as eight zero-padded lower-case hex digits (0x1a2b gives "00001a2b") and
  // compared as text, so only a record in that same form reads as "default".
  snprintf(crc, sizeof crc, "%08x", SevenZipCrc(images.data(), images.size()));
  return recorded->second == crc ? "default" : "custom";
}

}  // namespace

// *settings is reset first; controls and haveControls are never filled here and stay at their
// defaults.
bool ReadPackageSettings(const std::vector<uint8_t>& stub, ImageSettings* settings,
                         std::string* error) {
  *settings = ImageSettings();
  // This must come before IconKind, whose SevenZipCrc needs the tables.
  PrepareArchiveReading();  // the CRC tables
  if (!ReadStubTexts(stub, &settings->texts, error)) return false;
  settings->icon = IconKind(stub);
  return true;
}

void WriteSettingsJson(JsonWriter* w, const ImageSettings& settings) {
  JsonBeginObject(w, "settings");
  for (const StubSetting& text : settings.texts) JsonString(w, text.option.c_str(), text.value);
  JsonString(w, "icon", settings.icon);
  // The four control keys are written as null, so the object has the same members whether or not
  // the controls were read.
  if (!settings.haveControls) {
    for (const char* key : {"dest", "fixed-dest", "run", "unattended"}) JsonNull(w, key);
  } else {
    const PackageSettings& controls = settings.controls.settings;
    // An empty destination means none was set.
    if (controls.destination.empty()) {
      JsonNull(w, "dest");
    } else {
      JsonString(w, "dest", controls.destination);
    }
    JsonBool(w, "fixed-dest", controls.fixedDestination);
    JsonBeginArray(w, "run");
    for (size_t t = 0; t < controls.taskCount; ++t) {
      const RunTask& task = controls.tasks[t];
      JsonBeginObject(w, nullptr);
      JsonString(w, "caption", task.caption);
      JsonString(w, "program", task.program);
      JsonString(w, "arguments", task.arguments);
      JsonBool(w, "ticked", task.ticked);
      JsonEndObject(w);
    }
    JsonEndArray(w);
    JsonBool(w, "unattended", settings.controls.unattended);
  }
  JsonEndObject(w);
}
