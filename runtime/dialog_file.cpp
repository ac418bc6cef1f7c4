// Dialog definition file parser and writer.
#include "dialog_file.h"

#include <windows.h>

#include <initializer_list>

#include "data_lines.h"

namespace {

// The value lines of each record kind, in file order.
enum class Field { X, Y, Width, Height, Text, Id, Colour, Flags, Number };

// Links a record kind to its keyword line and to the order of the value lines after it. ReadFields
// and FormatDialogFile both walk fields in this order, so reading and writing a record always
// agree, and reordering an entry changes the file format in both directions.
struct KindInfo {
  ControlKind kind;
  const wchar_t* keyword;
  std::initializer_list<Field> fields;
};

// Constant data: nothing runs to set it up, on load or on first use from any thread.
using F = Field;
// Each kind appears exactly once, so each lookup finds at most one entry. Image and Document read
// their id before their text, unlike Button, Label, Edit and CheckBox. Progress has neither text
// nor flags.
constexpr KindInfo kKinds[] = {
    {ControlKind::Button, L"#KV.But", {F::X, F::Y, F::Width, F::Height, F::Text, F::Id, F::Flags}},
    {ControlKind::Label, L"#KV.Lab",
     {F::X, F::Y, F::Width, F::Height, F::Text, F::Id, F::Colour, F::Flags}},
    {ControlKind::Edit, L"#KV.Edit", {F::X, F::Y, F::Width, F::Height, F::Text, F::Id, F::Flags}},
    {ControlKind::CheckBox, L"#KV.Chk", {F::X, F::Y, F::Width, F::Height, F::Text, F::Id, F::Flags}},
    {ControlKind::Image, L"#KV.Img", {F::X, F::Y, F::Width, F::Height, F::Id, F::Text, F::Flags}},
    {ControlKind::Document, L"#KV.Markdown",
     {F::X, F::Y, F::Width, F::Height, F::Id, F::Text, F::Number, F::Flags}},
    {ControlKind::Progress, L"#KV.Prog", {F::X, F::Y, F::Width, F::Height, F::Id}},
    {ControlKind::Container, L"#KV.Cont",
     {F::X, F::Y, F::Width, F::Height, F::Id, F::Colour, F::Flags}},
};

// Ordinal comparison ignoring case (the TRUE argument). It is used only for section names, so
// "[Welcome]" matches the name "welcome", while record keywords are still compared exactly.
bool SameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Only the capital letters A to Z pass. An empty line also passes, so a record's flags line may be
// blank; the section flag gets its own one-letter check.
bool IsFlagText(const std::wstring& text) {
  for (wchar_t c : text) {
    if (c < L'A' || c > L'Z') return false;
  }
  return true;
}

std::wstring LineError(size_t index, const std::wstring& what) {
  return L"line " + DecimalText(index + 1) + L": " + what;
}

// Reads the value lines of one record starting at lines[pos]; pos ends after them.
bool ReadFields(const std::vector<std::wstring>& lines, size_t& pos, const KindInfo& info,
                ControlDef& control, std::wstring& error) {
  // Each field takes exactly one line, in the kind's order. A line starting with '#' is refused
  // for every field except Text. That lets text begin with '#', while a record cut short by the
  // next keyword is reported as a missing value instead of being read as one.
  for (Field field : info.fields) {
    if (pos >= lines.size()) {
      error = LineError(pos, L"the file ends inside a " + std::wstring(info.keyword) + L" record");
      return false;
    }
    const std::wstring& line = lines[pos];
    if (!line.empty() && line[0] == L'#' && field != Field::Text) {
      error = LineError(pos, L"a value is missing before " + line);
      return false;
    }
    // Text and Flags leave number at 0, so the size check after the switch sees only parsed widths
    // and heights.
    int number = 0;
    bool numeric = field != Field::Text && field != Field::Flags;
    if (numeric && !ParseDecimal(line, number)) {
      error = LineError(pos, L"\"" + line + L"\" is not a number");
      return false;
    }
    switch (field) {
      case Field::X: control.x = number; break;
      case Field::Y: control.y = number; break;
      case Field::Width: control.width = number; break;
      case Field::Height: control.height = number; break;
      case Field::Text: control.text = line; break;
      case Field::Id: control.id = number; break;
      case Field::Number: control.number = number; break;
      case Field::Colour:
        // The file's 0xRRGGBB range: 16777215 is accepted, 16777216 or any negative value is
        // refused.
        if (number < 0 || number > 0xFFFFFF) {
          error = LineError(pos, L"colour " + line + L" is out of range");
          return false;
        }
        control.colour = number;
        break;
      case Field::Flags:
        if (!IsFlagText(line)) {
          error = LineError(pos, L"\"" + line + L"\" is not a set of flag letters");
          return false;
        }
        control.flags = line;
        break;
    }
    // Zero is allowed here; only negative widths and heights fail.
    if ((field == Field::Width || field == Field::Height) && number < 0) {
      error = LineError(pos, L"a size may not be negative");
      return false;
    }
    ++pos;
  }
  return true;
}

// Reads the head of the section whose "[name]" line is lines[start]: the name, the section flag
// and the dialog record (width, height, caption); pos ends after them.
bool ParseSectionHead(const std::vector<std::wstring>& lines, size_t start, DialogDef& dialog,
                      std::wstring& error, size_t& pos) {
  // Callers pass only lines accepted by IsSectionLine, so stripping the first and last characters
  // always leaves a non-empty name: "[Main]" gives "Main".
  const std::wstring& head = lines[start];
  dialog.name = head.substr(1, head.size() - 2);
  pos = start + 1;
  // The section flag must be a line of exactly one capital letter.
  if (pos >= lines.size() || lines[pos].size() != 1 || !IsFlagText(lines[pos])) {
    error = LineError(pos, L"expected the section flag of [" + dialog.name + L"]");
    return false;
  }
  dialog.sectionFlag = lines[pos++];
  if (pos >= lines.size() || lines[pos] != L"#KV.Dlg") {
    error = LineError(pos, L"expected the dialog record #KV.Dlg");
    return false;
  }
  ++pos;
  // Checks that all three lines exist before reading any of them. Width and height must be
  // positive, and the caption may be any line, even one starting with '#'.
  if (pos + 3 > lines.size() || !ParseDecimal(lines[pos], dialog.width) ||
      !ParseDecimal(lines[pos + 1], dialog.height) || dialog.width <= 0 || dialog.height <= 0) {
    error = LineError(pos, L"the dialog record needs a width, a height and a caption");
    return false;
  }
  dialog.caption = lines[pos + 2];
  pos += 3;
  return true;
}

// The record kind a keyword line names; null for none.
const KindInfo* KindOfKeyword(const std::wstring& keyword) {
  // The match is exact and case-sensitive, so "#kv.but" is an unknown record.
  for (const KindInfo& info : kKinds) {
    if (keyword == info.keyword) return &info;
  }
  return nullptr;
}

// Reads the control record whose keyword line is lines[pos] into the dialog; pos ends after it.
// openContainer is the id of the container the record lies in (-1 for none); a container
// record opens its own.
bool ParseControlRecord(const std::vector<std::wstring>& lines, size_t& pos, DialogDef& dialog,
                        int& openContainer, std::wstring& error) {
  const KindInfo* info = KindOfKeyword(lines[pos]);
  if (!info) {
    error = LineError(pos, L"unknown record \"" + lines[pos] + L"\"");
    return false;
  }
  // Keeps the keyword line so that duplicate-id and nesting errors point at the record's start,
  // not past its fields.
  size_t recordLine = pos++;
  ControlDef control;
  control.kind = info->kind;
  control.container = openContainer;
  if (!ReadFields(lines, pos, *info, control, error)) return false;
  // Ids must be unique across the whole dialog, containers included. The window code relies on
  // this to find a control by id. The check is a linear scan over the controls already read.
  for (const ControlDef& other : dialog.controls) {
    if (other.id == control.id) {
      error = LineError(recordLine, L"id " + DecimalText(control.id) + L" is used twice");
      return false;
    }
  }
  // A container's own container field is -1, because nesting is refused. Records after it take its
  // id until #EndCont.
  if (control.kind == ControlKind::Container) {
    if (openContainer != -1) {
      error = LineError(recordLine, L"containers do not nest");
      return false;
    }
    openContainer = control.id;
  }
  dialog.controls.push_back(control);
  return true;
}

// Parses one section whose "[name]" line is lines[start]: its head, then records up to
// "#EndDlg", a container's up to "#EndCont"; end is the line after "#EndDlg".
bool ParseSectionAt(const std::vector<std::wstring>& lines, size_t start, DialogDef& dialog,
                    std::wstring& error, size_t& end) {
  // Starts from an empty definition, so nothing from an earlier use of the object survives.
  dialog = DialogDef();
  size_t pos = 0;
  if (!ParseSectionHead(lines, start, dialog, error, pos)) return false;
  int openContainer = -1;
  for (;;) {
    // Reaching the end of the lines or the next "[" line before #EndDlg is an error. A blank line
    // inside a section goes on to ParseControlRecord and fails there as an unknown record "".
    if (pos >= lines.size() || (!lines[pos].empty() && lines[pos][0] == L'[')) {
      error = LineError(pos, L"section [" + dialog.name + L"] has no #EndDlg");
      return false;
    }
    const std::wstring& keyword = lines[pos];
    // #EndDlg ends the section only when no container is still open.
    if (keyword == L"#EndDlg") {
      if (openContainer != -1) {
        error = LineError(pos, L"container " + DecimalText(openContainer) + L" has no #EndCont");
        return false;
      }
      end = pos + 1;
      return true;
    }
    // #EndCont is a line of its own, not a record, and only closes the open container.
    if (keyword == L"#EndCont") {
      if (openContainer == -1) {
        error = LineError(pos, L"#EndCont without a container");
        return false;
      }
      openContainer = -1;
      ++pos;
      continue;
    }
    if (!ParseControlRecord(lines, pos, dialog, openContainer, error)) return false;
  }
}

// At least three characters, so "[]" is not a section line and every name has at least one
// character.
bool IsSectionLine(const std::wstring& line) {
  return line.size() >= 3 && line.front() == L'[' && line.back() == L']';
}

}  // namespace

// Returns an empty string for a kind that is not in the table.
const wchar_t* ControlKeyword(ControlKind kind) {
  for (const KindInfo& info : kKinds) {
    if (info.kind == kind) return info.keyword;
  }
  return L"";
}

// Scans every line for the first bracketed line whose name matches ignoring case, and parses only
// that section. Errors in other sections go unseen, and the end position is discarded.
bool ParseDialogSection(const std::vector<std::wstring>& lines, const std::wstring& name,
                        DialogDef& dialog, std::wstring& error) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (IsSectionLine(lines[i]) && SameText(lines[i].substr(1, lines[i].size() - 2), name)) {
      size_t end = 0;
      return ParseSectionAt(lines, i, dialog, error, end);
    }
  }
  error = L"there is no section [" + name + L"]";
  return false;
}

// Blank lines are skipped only between sections. pos is passed as both start (by value) and end,
// so each pass resumes after #EndDlg. dialogs is cleared first and keeps the sections parsed
// before a failure. Sections with the same name are each kept.
bool ParseDialogFile(const std::vector<std::wstring>& lines, std::vector<DialogDef>& dialogs,
                     std::wstring& error) {
  dialogs.clear();
  size_t pos = 0;
  while (pos < lines.size()) {
    if (lines[pos].empty()) {
      ++pos;
      continue;
    }
    if (!IsSectionLine(lines[pos])) {
      error = LineError(pos, L"expected a section [name]");
      return false;
    }
    DialogDef dialog;
    if (!ParseSectionAt(lines, pos, dialog, error, pos)) return false;
    dialogs.push_back(dialog);
  }
  return true;
}

// Writes CRLF lines and returns them as UTF-8. A container is closed as soon as a control outside
// it follows, which works because controls keep the file order in which the parser appended them.
// Example: container 5, a label in 5, then a button in -1 gives the container, the label,
// #EndCont, the button.
std::string FormatDialogFile(const std::vector<DialogDef>& dialogs) {
  std::wstring out;
  auto line = [&out](const std::wstring& text) { out += text + L"\r\n"; };
  auto num = [&line](int value) { line(DecimalText(value)); };
  for (const DialogDef& dialog : dialogs) {
    line(L"[" + dialog.name + L"]");
    line(dialog.sectionFlag);
    line(L"#KV.Dlg");
    num(dialog.width);
    num(dialog.height);
    line(dialog.caption);
    int open = -1;
    for (const ControlDef& control : dialog.controls) {
      if (open != -1 && control.container != open) {
        line(L"#EndCont");
        open = -1;
      }
      // Because kinds are unique in kKinds, this writes exactly one record for each listed kind
      // and nothing for any other kind.
      for (const KindInfo& info : kKinds) {
        if (info.kind != control.kind) continue;
        line(info.keyword);
        for (Field field : info.fields) {
          switch (field) {
            case Field::X: num(control.x); break;
            case Field::Y: num(control.y); break;
            case Field::Width: num(control.width); break;
            case Field::Height: num(control.height); break;
            case Field::Text: line(control.text); break;
            case Field::Id: num(control.id); break;
            case Field::Colour: num(control.colour); break;
            case Field::Flags: line(control.flags); break;
            case Field::Number: num(control.number); break;
          }
        }
      }
      // Set after the record is written, so the container record itself is never treated as
      // outside the container it opens.
      if (control.kind == ControlKind::Container) open = control.id;
    }
    if (open != -1) line(L"#EndCont");
    line(L"#EndDlg");
  }
  return WideToUtf8(out);
}
