// The JSON writer.
#include "json_writer.h"

#include <stdio.h>

#include "format/utf_text.h"

namespace {

void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendEscape(std::string* out, uint32_t unit) {
  char text[8];
  snprintf(text, sizeof text, "\\u%04x", unit);
  *out += text;
}

// The UTF-16 form of UTF-8 text, each byte that begins no valid sequence as U+FFFD.
std::u16string DecodeLeniently(const std::string& utf8) {
  std::u16string units;
  // When the whole text converts, it is returned as is and the per-byte pass below is skipped.
  if (Utf8ToUtf16(utf8, &units)) return units;
  units.clear();
  for (size_t i = 0; i < utf8.size();) {
    std::u16string one;
    size_t length = 1;
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte only suggests a length; converting that slice decides. For "a\xC3", 'a'
    // converts, then \xC3 asks for 2 bytes but only 1 is left, so it becomes one U+FFFD and
    // decoding goes on at the next byte.
    if (lead >= 0xF0) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC0) length = 2;
    if (i + length <= utf8.size() && Utf8ToUtf16(utf8.substr(i, length), &one)) {
      units += one;
      i += length;
    } else {
      units.push_back(0xFFFD);
      i++;
    }
  }
  return units;
}

// Starts a value: the comma and line break before it, and its key.
void BeginValue(JsonWriter* w, const char* key) {
  // A top-level value gets no comma, line break or indent.
  if (!w->open.empty()) {
    bool& hasMember = w->open.back().second;
    if (hasMember) w->out += ',';
    hasMember = true;
    // Members of containers at depth 1 to kJsonLineDepth (3) go on lines of their own, indented
    // two spaces per open container. Inside a fourth nested container open.size() is 4, so its
    // members follow a single space instead.
    if (w->open.size() <= kJsonLineDepth) {
      w->out += '\n';
      w->out.append(2 * w->open.size(), ' ');
    } else {
      w->out += ' ';
    }
  }
  if (key != nullptr) {
    // Keys get the same lenient decoding as string values, so a key with bad bytes still makes
    // valid JSON.
    w->out += JsonQuote16(DecodeLeniently(key));
    w->out += ": ";
  }
}

void Begin(JsonWriter* w, const char* key, bool array) {
  BeginValue(w, key);
  w->out += array ? '[' : '{';
  // A new container starts with no member, so its first value gets no leading comma.
  w->open.push_back({array, false});
}

void End(JsonWriter* w) {
  // Precondition: a container is open. Every End must match an earlier Begin.
  bool hadMember = w->open.back().second;
  bool array = w->open.back().first;
  w->open.pop_back();
  // The size after the pop is compared, so this choice matches the one BeginValue made for the
  // members. Closing a depth-3 container leaves size 2, which is below 3, so its bracket goes on
  // its own line indented 4 spaces. An empty container closes at once as "{}" or "[]".
  if (hadMember && w->open.size() < kJsonLineDepth) {
    w->out += '\n';
    w->out.append(2 * w->open.size(), ' ');
  } else if (hadMember) {
    w->out += ' ';
  }
  w->out += array ? ']' : '}';
  // Once the outermost container closes, the document ends with a newline.
  if (w->open.empty()) w->out += '\n';
}

}  // namespace

std::string JsonQuote16(const std::u16string& units) {
  std::string out = "\"";
  for (size_t i = 0; i < units.size(); i++) {
    uint32_t u = units[i];
    // A high surrogate followed by a low one is joined into one code point. For example, D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as four UTF-8 bytes.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      AppendUtf8(&out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      i++;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendEscape(&out, u);  // unpaired: no UTF-8 form exists
    } else if (u == '"' || u == '\\') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u < 0x20) {
      AppendEscape(&out, u);
    } else {
      AppendUtf8(&out, u);
    }
  }
  return out + "\"";
}

void JsonBeginObject(JsonWriter* w, const char* key) { Begin(w, key, false); }
void JsonEndObject(JsonWriter* w) { End(w); }
void JsonBeginArray(JsonWriter* w, const char* key) { Begin(w, key, true); }
void JsonEndArray(JsonWriter* w) { End(w); }

void JsonString(JsonWriter* w, const char* key, const std::string& utf8) {
  BeginValue(w, key);
  w->out += JsonQuote16(DecodeLeniently(utf8));
}

void JsonString16(JsonWriter* w, const char* key, const std::u16string& units) {
  BeginValue(w, key);
  w->out += JsonQuote16(units);
}

void JsonNumber(JsonWriter* w, const char* key, uint64_t value) {
  BeginValue(w, key);
  w->out += std::to_string(value);
}

void JsonBool(JsonWriter* w, const char* key, bool value) {
  BeginValue(w, key);
  w->out += value ? "true" : "false";
}

void JsonNull(JsonWriter* w, const char* key) {
  BeginValue(w, key);
  w->out += "null";
}
