// Fuzzes the format file loader: the input is the whole format file.
//
// On success the job table must hold what the loader promises: one to ten
// blocks, at most 29 edit lines each, every edit line parsed from one line
// as read (carriage returns dropped, nothing from behind a Ctrl-Z, nothing
// from behind a zero byte), a delete keeping that whole line, line feed
// included; never a header or comment line, and a path without line ends.
// Whatever happens, a failure is reported and a success says nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "testing/fake_console.h"
#include "testing/fake_host.h"
#include "job.h"
#include "load_job.h"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_loader: broken invariant: %s\n", what);
  __builtin_trap();
}

bool is_end_marker(const std::string& line) {
  if (line.size() != 4 && !(line.size() == 5 && line[4] == '\n')) return false;
  const char* end = "#end";
  for (int i = 0; i < 4; ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != end[i]) return false;
  }
  return true;
}

// The format file as text: carriage returns dropped, cut at a Ctrl-Z.
std::string text_of(const std::string& bytes) {
  std::string text;
  for (char c : bytes) {
    if (c == '\x1a') break;
    if (c != '\r') text += c;
  }
  return text;
}

// Some line of text is an end marker.
bool has_end_marker(const std::string& text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    size_t end = lf == std::string::npos ? text.size() : lf + 1;
    if (is_end_marker(text.substr(pos, end - pos))) return true;
    pos = end;
  }
  return false;
}

bool holds(const std::string& field, char c) {
  return field.find(c) != std::string::npos;
}

// The parts of an edit line come from one line of the text. Only a delete
// keeps its line as read: a whole line, or the text in front of a zero
// byte, and never a header or comment line.
void check_edit_line(const morv::EditLine& edit, const std::string& text) {
  for (const std::string* field : {&edit.search, &edit.text, &edit.anchor}) {
    require(!holds(*field, '\0'), "edit line holds a zero byte");
    require(!holds(*field, '\r'), "carriage return in an edit line");
    require(text.find(*field) != std::string::npos,
            "edit line not in the format file");
  }
  require(!holds(edit.text, '\n') && !holds(edit.anchor, '\n'),
          "edit line of two lines");
  if (edit.kind != morv::EditLine::Kind::remove) {
    require(!holds(edit.search, '\n'), "edit line of two lines");
    return;
  }
  const std::string& line = edit.search;
  bool whole = !line.empty() && line.back() == '\n';
  require(whole || text.find(line + '\0') != std::string::npos,
          "edit line without its line feed");
  size_t lf = line.find('\n');
  require(lf == std::string::npos || lf == line.size() - 1,
          "edit line of two lines");
  require(line.empty() || line[0] != '~', "header line stored as an edit line");
  require(line.empty() || line[0] != '#',
          "comment or end marker stored as an edit line");
}

void check_blocks(const std::vector<morv::FileBlock>& blocks,
                  const std::string& text) {
  require(blocks.size() >= 1 && blocks.size() <= morv::max_blocks,
          "block count out of 1..10");
  for (const morv::FileBlock& block : blocks) {
    require(block.edit_lines.size() <= morv::max_edit_lines,
            "edit line count out of 0..29");
    require(block.target.find('\n') == std::string::npos &&
                block.target.find('\r') == std::string::npos,
            "path holds a line end");
    require(block.target.find('\0') == std::string::npos,
            "path holds a zero byte");
    for (const morv::EditLine& edit : block.edit_lines) check_edit_line(edit, text);
  }
  require(has_end_marker(text), "loaded without an end marker");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  morv::FakeHost host;
  morv::FakeConsole console;
  host.add_format("job.fmt", bytes);
  std::vector<morv::FileBlock> blocks;
  if (morv::load_job(host, console, "job.fmt", &blocks)) {
    require(console.stdout_text.empty() && console.stderr_text.empty(),
            "a successful load printed something");
    check_blocks(blocks, text_of(bytes));
  } else {
    require(!console.stdout_text.empty() || !console.stderr_text.empty(),
            "a failed load was not reported");
  }
  return 0;
}
