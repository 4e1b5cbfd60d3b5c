#include "run_report_json.h"

#include <map>

#include "edits/replace_line.h"
#include "host/host.h"
#include "messages.h"
#include "preview.h"
#include "run_record.h"
#include "text_stream.h"

namespace morv {

// The host the run goes over: it tells the watch of each drive selected
// (the run selects the drive of each block first) and each file replaced.
class ReportWatch::WatchedHost : public ProxyHost {
 public:
  WatchedHost(Host& inner, ReportWatch& watch) : ProxyHost(inner), watch_(watch) {}
  void set_drive(int n) override {
    watch_.note_drive_selected();
    inner_.set_drive(n);
  }
  int replace_file(const std::string& from, const std::string& to,
                   LinkAtPlace link) override {
    int err = inner_.replace_file(from, to, link);
    if (err == 0) watch_.note_replaced(to);
    return err;
  }

 private:
  ReportWatch& watch_;
};

// The console the run writes to: every text passes on, and the watch keeps
// it.
class ReportWatch::WatchedConsole : public ProxyConsole {
 public:
  WatchedConsole(Console& inner, ReportWatch& watch) : ProxyConsole(inner), watch_(watch) {}
  void out(std::string_view text) override {
    watch_.note_written(text);
    inner_.out(text);
  }
  void err(std::string_view text) override {
    watch_.note_written(text);
    inner_.err(text);
  }

 private:
  ReportWatch& watch_;
};

ReportWatch::ReportWatch(Host& host, Console& console,
                         const std::vector<FileBlock>& blocks, bool plan)
    : host_(std::make_unique<WatchedHost>(host, *this)),
      console_(std::make_unique<WatchedConsole>(console, *this)),
      job_(blocks),
      blocks_(blocks.size()),
      plan_(plan) {
  for (size_t x = 0; x < blocks.size(); ++x)
    blocks_[x].edit_lines.resize(blocks[x].edit_lines.size());
}

ReportWatch::~ReportWatch() = default;

Host& ReportWatch::host() { return *host_; }
Console& ReportWatch::console() { return *console_; }

void ReportWatch::note_drive_selected() {
  if (block_ < blocks_.size()) ++block_;
  edit_line_ = 0;
  edit_lines_begun_ = 0;
  backed_up_ = false;
}

void ReportWatch::note_replaced(const std::string& to) {
  if (block_ != 0 && backed_up_ && to == job_[block_ - 1].target)
    blocks_[block_ - 1].replaced = true;
}

void ReportWatch::note_written(std::string_view text) {
  messages_.append(text.data(), text.size());
  if (block_ == 0) return;
  ReportedBlock& block = blocks_[block_ - 1];
  std::string& sink =
      edit_line_ != 0 ? block.edit_lines[edit_line_ - 1].messages : block.messages;
  sink.append(text.data(), text.size());
}

namespace {

// The host's name of a path: the one a replace of it replaces.
std::string replaced_name(Host& host, const std::string& path) {
  Prospect p;
  if (host.prospect(path, &p) != 0) return std::string();
  return p.reached.empty() ? p.name : p.reached;
}

void drop_suffix(std::string* text, const std::string& suffix) {
  if (text->size() >= suffix.size() &&
      text->compare(text->size() - suffix.size(), suffix.size(), suffix) == 0)
    text->erase(text->size() - suffix.size());
}

}  // namespace

void ReportWatch::block_starts(Host& host, const std::string& target) {
  if (block_ == 0) return;
  ReportedBlock& block = blocks_[block_ - 1];
  block.reached = true;
  block.one_rewrite = !plan_;
  block.host_path = replaced_name(host, target);
  std::string letter(1, target.empty() ? 'C' : target[0]);
  host.host_path(letter + ":\\", &block.drive_root);
}

// The backup report the run wrote just before (RunReport::backed_up) is
// no message of the block's.
void ReportWatch::backed_up(Console&, const std::string& target,
                            const std::string& backup) {
  if (block_ == 0) return;
  ReportedBlock& block = blocks_[block_ - 1];
  backed_up_ = true;
  block.backup = backup;
  host_->host_path(backup, &block.backup_host_path);
  std::string report = format("\n %s has been backed up to %s\n", {target, backup});
  drop_suffix(&block.messages, report);
  drop_suffix(&messages_, report);
}

void ReportWatch::edit_line_starts(Host& host, const std::string& target) {
  if (block_ == 0) return;
  blocks_[block_ - 1].one_rewrite = false;
  edit_line_ = ++edit_lines_begun_;
  if (edit_line_ > blocks_[block_ - 1].edit_lines.size()) edit_line_ = 0;
  before_.reset();
  before_scan_.reset();
  // The overlay keeps the bytes a file was opened with, though the target
  // is replaced: two reads of the text the edit line starts from.
  if (plan_ && (host.open_read(target, &before_) != 0 ||
                host.open_read(target, &before_scan_) != 0)) {
    before_.reset();
    before_scan_.reset();
  }
}

namespace {

// Whether some line of the text matches the search text of a replace.
bool some_line_matches(HostFile& text, const EditLine& edit) {
  LineMatch search(edit.search, edit.partial);
  TextReader in(text);
  for (TextLine line; in.read_line(line);)
    if (search(line.body)) return true;
  return false;
}

// What an edit line that took effect and left the text as it was did,
// told from the text it started from.
EditResult unchanged_result(const EditLine& edit, HostFile& before) {
  switch (edit.kind) {
    case EditLine::Kind::remove:
      // Its lines are gone, which is what it asks for, whether they were
      // there before any run or not.
      return EditResult::in_place;
    case EditLine::Kind::insert:
      return EditResult::unmatched;  // no anchor line
    case EditLine::Kind::replace:
      break;
  }
  if (!edit.has_text) return EditResult::unmatched;  // it replaces nothing
  // A replace-or-append that finds nothing appends: it found its line.
  if (edit.fallback == EditLine::Fallback::append) return EditResult::in_place;
  return some_line_matches(before, edit) ? EditResult::in_place : EditResult::unmatched;
}

}  // namespace

void ReportWatch::edit_line_ran(Host& host, const std::string& target, Outcome outcome) {
  if (block_ == 0 || edit_line_ == 0) return;
  ReportedEditLine& line = blocks_[block_ - 1].edit_lines[edit_line_ - 1];
  const EditLine& edit = job_[block_ - 1].edit_lines[edit_line_ - 1];
  edit_line_ = 0;
  std::unique_ptr<HostFile> before = std::move(before_), scan = std::move(before_scan_);
  if (outcome != Outcome::done) {
    line.result = EditResult::failed;
    return;
  }
  // A run on the disk tells its outcome only; its plan tells the rest.
  line.result = EditResult::changed;
  std::unique_ptr<HostFile> after;
  if (plan_ && before && host.open_read(target, &after) == 0 && same_text(*before, *after))
    line.result = unchanged_result(edit, *scan);
}

namespace {

bool has_text(const std::string& messages) {
  return messages.find_first_not_of(" \r\n") != std::string::npos;
}

}  // namespace

void ReportWatch::run_ended(Host& host, Outcome run) {
  for (size_t x = 0; x < blocks_.size() && x < block_; ++x) {
    ReportedBlock& block = blocks_[x];
    // A block written once tells no outcome: a report it wrote is its
    // failure. A fatal error ends the run in the last block it began.
    bool wrote = has_text(block.messages);
    for (const ReportedEditLine& line : block.edit_lines)
      wrote = wrote || has_text(line.messages) || line.result == EditResult::failed;
    block.outcome = wrote ? Outcome::failed : Outcome::done;
    if (run == Outcome::fatal && x + 1 == block_) block.outcome = Outcome::fatal;
    if (block.backup.empty()) continue;
    host.set_drive(drive_of(job_[x].target));  // where a relative name lies
    Checksum copy, left;
    block.changed = file_checksum(host, block.backup, &copy) != 0 ||
                    file_checksum(host, job_[x].target, &left) != 0 || copy != left;
  }
}

namespace {

// Each file once, by the host's name of it, with its first block.
std::map<std::string, size_t> first_blocks(const std::vector<ReportedBlock>& blocks) {
  std::map<std::string, size_t> first;
  for (size_t x = 0; x < blocks.size(); ++x)
    if (blocks[x].reached && !blocks[x].host_path.empty())
      first.emplace(blocks[x].host_path, x);
  return first;
}

}  // namespace

bool ReportWatch::some_target_changed() const {
  for (const auto& file : first_blocks(blocks_))
    if (blocks_[file.second].changed) return true;
  return false;
}

std::vector<ReportedBlock> merged_blocks(std::vector<ReportedBlock> run,
                                         const std::vector<ReportedBlock>& plan) {
  for (size_t x = 0; x < run.size() && x < plan.size(); ++x) {
    ReportedBlock& block = run[x];
    if (!block.reached) continue;
    for (size_t k = 0; k < block.edit_lines.size() && k < plan[x].edit_lines.size(); ++k) {
      ReportedEditLine& line = block.edit_lines[k];
      EditResult planned = plan[x].edit_lines[k].result;
      if (block.one_rewrite) {
        // One rewrite: when it failed, no edit line of it took effect.
        line.result = planned == EditResult::changed && block.outcome != Outcome::done
                          ? EditResult::failed
                          : planned;
      } else if (line.result == EditResult::changed && planned != EditResult::failed &&
                 planned != EditResult::not_run) {
        line.result = planned;
      }
    }
  }
  return run;
}

namespace {

// A JSON string of bytes: UTF-8 where they are valid UTF-8; each other
// byte B as the code point U+DC00 + B (B is 0x80 to 0xFF), as a lone
// surrogate, the convention by which such a text comes back byte for byte.
void add_string(std::string* json, std::string_view bytes) {
  static const char hex[] = "0123456789abcdef";
  *json += '"';
  for (size_t i = 0; i < bytes.size();) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '"' || c == '\\') {
      *json += '\\';
      *json += static_cast<char>(c);
    } else if (c == '\n') {
      *json += "\\n";
    } else if (c == '\r') {
      *json += "\\r";
    } else if (c == '\t') {
      *json += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      *json += "\\u00";
      *json += hex[c >> 4];
      *json += hex[c & 15];
    } else if (c < 0x80) {
      *json += static_cast<char>(c);
    } else {
      // The length of a valid UTF-8 sequence that starts here, else 0.
      size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
      for (size_t k = 1; n != 0 && k < n; ++k)
        if (i + k >= bytes.size() ||
            (static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
          n = 0;
      if (n >= 3) {
        unsigned char d = static_cast<unsigned char>(bytes[i + 1]);
        if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) ||
            (c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90))
          n = 0;  // overlong, a surrogate, or past U+10FFFF
      }
      if (n == 0) {
        *json += "\\udc";
        *json += hex[c >> 4];
        *json += hex[c & 15];
      } else {
        json->append(bytes.data() + i, n);
        i += n;
        continue;
      }
    }
    ++i;
  }
  *json += '"';
}

// Lines of what was written, each without its line end, empty ones left
// out.
void add_lines(std::string* json, const std::string& text) {
  *json += '[';
  bool first = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(' ') != std::string_view::npos) {
      if (!first) *json += ", ";
      first = false;
      add_string(json, line);
    }
    start = end + 1;
  }
  *json += ']';
}

class Object {
 public:
  Object(std::string* json, const std::string& indent) : json_(json), indent_(indent) {
    *json_ += "{";
  }
  std::string* key(const char* name) {
    *json_ += first_ ? "\n" : ",\n";
    first_ = false;
    *json_ += indent_ + "  \"" + name + "\": ";
    return json_;
  }
  void string(const char* name, std::string_view value) { add_string(key(name), value); }
  void string_or_null(const char* name, const std::string& value) {
    if (value.empty())
      *key(name) += "null";
    else
      string(name, value);
  }
  void boolean(const char* name, bool value) { *key(name) += value ? "true" : "false"; }
  void number(const char* name, long value) { *key(name) += std::to_string(value); }
  void lines(const char* name, const std::string& text) { add_lines(key(name), text); }
  void close() { *json_ += (first_ ? "}" : "\n" + indent_ + "}"); }

 private:
  std::string* json_;
  std::string indent_;
  bool first_ = true;
};

const char* kind_name(const EditLine& edit) {
  switch (edit.kind) {
    case EditLine::Kind::insert:
      return "insert";
    case EditLine::Kind::remove:
      return "delete";
    case EditLine::Kind::replace:
      break;
  }
  switch (edit.fallback) {
    case EditLine::Fallback::insert_after:
      return "replace_or_insert";
    case EditLine::Fallback::append:
      return "replace_or_append";
    case EditLine::Fallback::none:
      break;
  }
  return "replace";
}

const char* result_name(EditResult result) {
  switch (result) {
    case EditResult::not_run:
      return "not_run";
    case EditResult::changed:
      return "changed";
    case EditResult::in_place:
      return "in_place";
    case EditResult::unmatched:
      return "unmatched";
    case EditResult::failed:
      break;
  }
  return "failed";
}

const char* outcome_name(const ReportedBlock& block) {
  if (!block.reached && block.outcome != Outcome::fatal) return "not_run";
  switch (block.outcome) {
    case Outcome::done:
      return "done";
    case Outcome::failed:
      return "failed";
    case Outcome::fatal:
      break;
  }
  return "fatal";
}

void add_edit_line(std::string* json, const EditLine& edit, const ReportedEditLine& line) {
  Object o(json, "      ");
  o.string("kind", kind_name(edit));
  o.boolean("partial", edit.kind == EditLine::Kind::replace && edit.partial);
  if (edit.kind == EditLine::Kind::remove) {
    std::string search = edit.search;
    while (!search.empty() && (search.back() == '\n' || search.back() == '^' ||
                               search.back() == ' '))
      search.pop_back();
    o.string("search", search);
  } else if (edit.kind == EditLine::Kind::replace) {
    o.string("search", edit.search);
  }
  if (edit.kind == EditLine::Kind::insert || edit.has_text) o.string("text", edit.text);
  if (!edit.anchor.empty()) o.string("anchor", edit.anchor);
  o.string("result", result_name(line.result));
  o.lines("messages", line.messages);
  o.close();
}

// The image and the path inside it of a host name on an image drive,
// whose root the host names "IMAGE:\" (a Windows drive's own root, "X:\",
// is no image).
bool split_image(const ReportedBlock& block, std::string* image, std::string* inside) {
  const std::string& root = block.drive_root;
  if (root.size() <= 3 || root.compare(root.size() - 2, 2, ":\\") != 0) return false;
  if (block.host_path.compare(0, root.size(), root) != 0) return false;
  *image = root.substr(0, root.size() - 2);
  *inside = block.host_path.substr(root.size() - 1);
  return true;
}

// The target as a path of its drive: its drive letter and its host name
// below the drive's root, in backslashes.
std::string drive_path(const FileBlock& job_block, const ReportedBlock& block) {
  std::string root = block.drive_root;
  while (!root.empty() && (root.back() == '/' || root.back() == '\\')) root.pop_back();
  if (root.empty() || block.host_path.compare(0, root.size(), root) != 0 ||
      block.host_path.size() <= root.size())
    return std::string();
  std::string rest = block.host_path.substr(root.size());
  if (rest[0] == ':') rest.erase(0, 1);  // an image's "IMAGE:\..."
  if (rest[0] != '/' && rest[0] != '\\') return std::string();
  for (char& c : rest)
    if (c == '/') c = '\\';
  char letter = job_block.target[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return std::string(1, letter) + ":" + rest;
}

void add_block(std::string* json, const FileBlock& job_block, const ReportedBlock& block) {
  Object o(json, "    ");
  o.string("header", job_block.target);
  o.boolean("reached", block.reached);
  o.string_or_null("drive_path", block.reached ? drive_path(job_block, block) : "");
  o.string_or_null("host_path", block.host_path);
  std::string image, inside;
  bool on_image = split_image(block, &image, &inside);
  o.string_or_null("image", on_image ? image : "");
  o.string_or_null("path_in_image", on_image ? inside : "");
  o.string_or_null("backup", block.backup);
  o.string_or_null("backup_host_path", block.backup.empty() ? "" : block.backup_host_path);
  o.boolean("replaced", block.replaced);
  o.boolean("changed", block.changed);
  o.string("outcome", outcome_name(block));
  o.lines("messages", block.messages);
  *o.key("edit_lines") += "[";
  for (size_t k = 0; k < job_block.edit_lines.size(); ++k) {
    *json += k == 0 ? "\n      " : ",\n      ";
    add_edit_line(json, job_block.edit_lines[k], block.edit_lines[k]);
  }
  *json += job_block.edit_lines.empty() ? "]" : "\n    ]";
  o.close();
}

}  // namespace

std::string report_json(const RunFacts& facts, const std::vector<FileBlock>& job) {
  std::string json;
  Object o(&json, "");
  o.number("version", 1);
  o.string("command", facts.command);
  o.string("format_file", facts.format_file);
  o.boolean("planned", facts.planned);
  o.boolean("would_change", facts.would_change);
  o.boolean("ran", facts.ran);
  o.boolean("lock_timed_out", facts.lock_timed_out);
  o.number("exit_status", facts.exit_status);
  o.lines("messages", facts.messages);
  // Each file once, in the order of its first block.
  std::map<std::string, size_t> first = first_blocks(facts.blocks);
  *o.key("files") += "[";
  bool any = false;
  for (size_t x = 0; x < facts.blocks.size(); ++x) {
    const ReportedBlock& block = facts.blocks[x];
    auto found = first.find(block.host_path);
    if (found == first.end() || found->second != x) continue;
    json += any ? ",\n    " : "\n    ";
    any = true;
    Object file(&json, "    ");
    file.string("host_path", block.host_path);
    file.string("header", job[x].target);
    file.number("first_block", static_cast<long>(x));
    file.boolean("changed", block.changed);
    file.close();
  }
  json += any ? "\n  ]" : "]";
  *o.key("blocks") += "[";
  for (size_t x = 0; x < job.size() && x < facts.blocks.size(); ++x) {
    json += x == 0 ? "\n    " : ",\n    ";
    add_block(&json, job[x], facts.blocks[x]);
  }
  json += job.empty() ? "]" : "\n  ]";
  o.close();
  return json + "\n";
}

void TeeReport::block_starts(Host& host, const std::string& target) {
  first_.block_starts(host, target);
  second_.block_starts(host, target);
}
void TeeReport::backed_up(Console& console, const std::string& target,
                          const std::string& backup) {
  first_.backed_up(console, target, backup);
  second_.backed_up(console, target, backup);
}
void TeeReport::restored(Console& console, const std::string& target,
                         const std::string& backup) {
  first_.restored(console, target, backup);
  second_.restored(console, target, backup);
}
void TeeReport::edit_line_starts(Host& host, const std::string& target) {
  first_.edit_line_starts(host, target);
  second_.edit_line_starts(host, target);
}
void TeeReport::edit_line_ran(Host& host, const std::string& target, Outcome outcome) {
  first_.edit_line_ran(host, target, outcome);
  second_.edit_line_ran(host, target, outcome);
}
void TeeReport::block_ends(Host& host, const std::string& target) {
  first_.block_ends(host, target);
  second_.block_ends(host, target);
}

}  // namespace morv
