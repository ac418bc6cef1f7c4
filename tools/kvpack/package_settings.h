// The author's settings a package carries, gathered in one place from its stub: each under the
// name of the kvpack build option that sets it, with the value the package holds (the stub's own
// default where the author set none).
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "json_writer.h"
#include "package_options.h"
#include "stub_texts.h"

struct ImageSettings {
  // The package texts and version strings (ReadStubTexts), in their options' order.
  std::vector<StubSetting> texts;
  // "default" (the stub's own icon), "custom" (kvpack --icon) or "unknown" (a stub that does not
  // record its own icon).
  std::string icon;
  // The author's controls and version, from the runtime archive's settings file and the stub;
  // haveControls is false when they cannot be read.
  CarriedSettings controls;
  bool haveControls = false;
};

// Reads the settings from a stub's bytes (the image up to its image end). False with *error when
// its resources cannot be read.
bool ReadPackageSettings(const std::vector<uint8_t>& stub, ImageSettings* settings,
                         std::string* error);

// Writes the settings as the object "settings" of a JSON document: one member per setting; the
// author's controls as "dest" (null when none), "fixed-dest", "run" (an array of {"caption",
// "program", "arguments", "ticked"}) and "unattended", or all four null when they cannot be read.
void WriteSettingsJson(JsonWriter* w, const ImageSettings& settings);
