// A JSON document written as it is built: objects, arrays, strings (from UTF-8 or from UTF-16,
// whose unpaired surrogates are kept as \u escapes), numbers, booleans and null. Containers down
// to kJsonLineDepth put each member on a line of its own; deeper ones are written on one line.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

constexpr size_t kJsonLineDepth = 3;

struct JsonWriter {
  std::string out;
  // For each open container: whether it is an array, and whether it has a member yet.
  std::vector<std::pair<bool, bool>> open;
};

// Every call takes the member's key inside an object, and nullptr inside an array or at the top.
void JsonBeginObject(JsonWriter* w, const char* key);
void JsonEndObject(JsonWriter* w);
void JsonBeginArray(JsonWriter* w, const char* key);
void JsonEndArray(JsonWriter* w);
// Text that is not valid UTF-8 has each bad byte replaced by U+FFFD.
void JsonString(JsonWriter* w, const char* key, const std::string& utf8);
// UTF-16 units as stored; an unpaired surrogate is written as its \uXXXX escape.
void JsonString16(JsonWriter* w, const char* key, const std::u16string& units);
void JsonNumber(JsonWriter* w, const char* key, uint64_t value);
void JsonBool(JsonWriter* w, const char* key, bool value);
void JsonNull(JsonWriter* w, const char* key);

// The text of a JSON string (with its quotes) for UTF-16 units, as JsonString16 writes it.
std::string JsonQuote16(const std::u16string& units);
