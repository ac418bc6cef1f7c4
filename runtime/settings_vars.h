// The package settings (format/package_settings.h) as variables of the store. Pure code.
#pragma once

#include <string>

#include "format/package_settings.h"
#include "text_expand.h"

// Stores the variables of runtime/zudada.h for the settings: KVDEFAULTDIR for a destination,
// KVDISABDIR "1" for a fixed one, and per run task KVRUNTASKnV "1", nS "1" or "0", nC, nP and nA.
// Texts are stored so that they expand to what the author wrote: '%' and '#' literal, references
// to the folder variables (in the destination, the captions and the arguments) replaced.
void StoreSettingsVariables(const PackageSettings& settings, VarStore& store);

// The stored form of a literal text (common/variable_text.h).
std::wstring StoredText(const std::wstring& text, bool keepFolderVariables);
