// Edits of the application manifest as text: the stub's manifest is ours and plain XML.
#include "pe_manifest.h"

namespace {

// Only ASCII letters and digits count, whatever the locale.
bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Finds the value of attribute name inside the tag [tagStart, tagEnd); npos when absent.
size_t FindAttributeValue(const std::string& xml, size_t tagStart, size_t tagEnd,
                          const std::string& name, size_t* valueEnd) {
  // Scans each occurrence of name in the tag and accepts it only when whitespace precedes it and
  // optional blanks, '=', optional blanks and a quote follow. The result is the offset just past
  // the opening quote, and *valueEnd is the matching quote of the same kind. For example, in `<a
  // version="1" name='x'>` the word version is passed over and the offset of x is returned.
  size_t p = tagStart;
  while (true) {
    p = xml.find(name, p);
    if (p == std::string::npos || p >= tagEnd) return std::string::npos;
    bool wordStart = p > tagStart && (xml[p - 1] == ' ' || xml[p - 1] == '\t' ||
                                      xml[p - 1] == '\r' || xml[p - 1] == '\n');
    size_t q = p + name.size();
    while (q < tagEnd && (xml[q] == ' ' || xml[q] == '\t')) ++q;
    if (wordStart && q < tagEnd && xml[q] == '=') {
      ++q;
      while (q < tagEnd && (xml[q] == ' ' || xml[q] == '\t')) ++q;
      if (q < tagEnd && (xml[q] == '"' || xml[q] == '\'')) {
        size_t close = xml.find(xml[q], q + 1);
        // An unterminated value ends the whole search rather than trying later occurrences.
        if (close == std::string::npos || close >= tagEnd) return std::string::npos;
        *valueEnd = close;
        return q + 1;
      }
    }
    // Moving past this occurrence keeps the loop advancing, so it ends once find reaches tagEnd or
    // npos.
    p += name.size();
  }
}

// Decodes only the five named entities that XmlEscape writes; numeric references stay as they are.
// A single left-to-right pass means "&amp;lt;" becomes "&lt;", not "<".
std::string XmlUnescape(const std::string& text) {
  static const struct {
    const char* entity;
    char c;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& e : kEntities) {
      size_t n = std::char_traits<char>::length(e.entity);
      // compare stops at the end of text, so a partial entity at the end compares unequal instead
      // of reading past it.
      if (text.compare(i, n, e.entity) == 0) {
        out += e.c;
        i += n;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace

// Accepts 1 to 128 characters from letters, digits, '.', '-' and '_', starting with a letter or
// digit. Dots may not be doubled or trailing: "a..b" and "a." are refused, while "a.b-c_1" passes.
bool IsValidAssemblyName(const std::string& name, std::string* error) {
  if (name.empty() || name.size() > 128) {
    *error = "an assembly name has 1 to 128 characters";
    return false;
  }
  if (!IsAlnum(name[0])) {
    *error = "an assembly name starts with a letter or a digit";
    return false;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (!IsAlnum(c) && c != '.' && c != '-' && c != '_') {
      *error = "an assembly name holds only letters, digits, '.', '-' and '_'";
      return false;
    }
    if (c == '.' && i + 1 < name.size() && name[i + 1] == '.') {
      *error = "an assembly name has no empty part between dots";
      return false;
    }
  }
  if (name.back() == '.') {
    *error = "an assembly name does not end with a dot";
    return false;
  }
  return true;
}

// Escapes both quote kinds, so the result fits inside a value quoted either way.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

bool EditManifest(const std::string& manifest, const std::string& assemblyName,
                  const std::string& description, std::string* edited, std::string* error) {
  // Edits a copy, so *edited is written only when every step succeeds.
  std::string xml = manifest;
  size_t dependency = xml.find("<dependency");
  size_t identity = xml.find("<assemblyIdentity");
  // The identity must come before the first dependency, since each dependency holds an
  // assemblyIdentity of its own that must not be edited.
  if (identity == std::string::npos || (dependency != std::string::npos && identity > dependency)) {
    *error = "the stub's manifest has no assembly identity of its own";
    return false;
  }
  size_t identityEnd = xml.find('>', identity);
  if (identityEnd == std::string::npos) {
    *error = "the stub's manifest is damaged";
    return false;
  }
  if (!assemblyName.empty()) {
    size_t valueEnd = 0;
    size_t value = FindAttributeValue(xml, identity, identityEnd, "name", &valueEnd);
    if (value == std::string::npos) {
      *error = "the stub's assembly identity has no name";
      return false;
    }
    std::string escaped = XmlEscape(assemblyName);
    xml.replace(value, valueEnd - value, escaped);
    // Keeps identityEnd on the tag's '>' after the value changes length. For example, replacing 5
    // characters with 8 moves it 3 bytes later.
    identityEnd = identityEnd - (valueEnd - value) + escaped.size();
  }
  if (!description.empty()) {
    std::string text = XmlEscape(description);
    size_t open = xml.find("<description>");
    // The dependency is looked up again because the name edit may have shifted its offset.
    size_t limit = dependency == std::string::npos ? xml.size() : xml.find("<dependency");
    if (open != std::string::npos && open < limit) {
      // 13 is the length of "<description>".
      size_t start = open + 13;
      size_t close = xml.find("</description>", start);
      if (close == std::string::npos) {
        *error = "the stub's manifest description has no end";
        return false;
      }
      xml.replace(start, close - start, text);
    } else {
      // With no description before the dependencies, one is inserted right after the identity
      // tag's '>'.
      xml.insert(identityEnd + 1, "\n  <description>" + text + "</description>");
    }
  }
  edited->swap(xml);
  return true;
}

// Reads the same two texts that EditManifest writes, looking only before the first dependency.
// Anything missing or unterminated leaves that output empty; nothing is reported as an error.
void ReadManifestTexts(const std::string& manifest, std::string* assemblyName,
                       std::string* description) {
  assemblyName->clear();
  description->clear();
  size_t dependency = manifest.find("<dependency");
  size_t limit = dependency == std::string::npos ? manifest.size() : dependency;
  size_t identity = manifest.find("<assemblyIdentity");
  if (identity != std::string::npos && identity < limit) {
    size_t identityEnd = manifest.find('>', identity);
    size_t valueEnd = 0;
    size_t value = identityEnd == std::string::npos
                       ? std::string::npos
                       : FindAttributeValue(manifest, identity, identityEnd, "name", &valueEnd);
    if (value != std::string::npos) *assemblyName = XmlUnescape(manifest.substr(value, valueEnd - value));
  }
  size_t open = manifest.find("<description>");
  if (open != std::string::npos && open < limit) {
    size_t start = open + 13;
    size_t close = manifest.find("</description>", start);
    if (close != std::string::npos) *description = XmlUnescape(manifest.substr(start, close - start));
  }
}
