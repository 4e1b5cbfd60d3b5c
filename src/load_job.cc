#include "load_job.h"

#include <memory>
#include <utility>

#include "edit_line.h"
#include "format_text.h"
#include "host/console.h"
#include "host/host.h"
#include "host/memory.h"
#include "host/proxy_host.h"
#include "messages.h"
#include "text_rules.h"
#include "text_stream.h"

namespace morv {

namespace {

bool is_header(const std::string& line) { return !line.empty() && line[0] == '~'; }

// "#end" in any case, with its line feed, or as the very last line (a line
// cut at a zero byte was not the last).
bool is_end_marker(const std::string& line, bool cut) {
  return same_text(line, "#end\n") || (!cut && same_text(line, "#end"));
}

std::string upper_case(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
  return text;
}

// The header's text after its tilde, less its last two characters (the
// closing tilde and the line feed). A header too short for that names no
// path at all.
std::string header_path(const std::string& header) {
  return header.size() < 3 ? std::string() : header.substr(1, header.size() - 3);
}

class Loader {
 public:
  Loader(Host& host, Console& console, const std::string& filename,
         std::vector<FileBlock>* blocks)
      : host_(host), console_(console), name_(upper_case(filename)), blocks_(*blocks) {}

  bool load(HostFile& file);

 private:
  bool next_line(TextReader& in);
  void keep_edit_lines(FileBlock& block);
  bool fail(std::string_view fmt) {
    console_.out(format(fmt, {name_}));
    return false;
  }

  Host& host_;
  Console& console_;
  std::string name_;
  std::vector<FileBlock>& blocks_;
  std::string line_;
  // The edit lines of the block being read. Each block is then given
  // exactly the room its edit lines take, and this room, grown to the
  // largest block, serves the next: on DOS the job and the run share one
  // small heap, where the room a growing vector leaves behind would be
  // lost in pieces.
  std::vector<EditLine> edit_lines_;
  bool read_failed_ = false;
  bool first_line_ = true;
  bool cut_ = false;
};

bool Loader::next_line(TextReader& in) {
  if (in.read_line(line_)) {
    // Editors on Windows put a byte order mark in front of the text.
    // Its paths are UTF-8 then, whatever code page the host reads in.
    if (first_line_ && line_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      line_.erase(0, 3);
      host_.paths_are_utf8();
    }
    first_line_ = false;
    // A line of the format file is text, and text ends at a zero byte: the
    // rest of the line is not part of a path or an edit line.
    size_t zero = line_.find('\0');
    cut_ = zero != std::string::npos;
    if (cut_) line_.erase(zero);
    return true;
  }
  if (in.error() != 0) {
    error_report(console_, "Unable to read text file.", in.error());
    read_failed_ = true;
  }
  return false;
}

void Loader::keep_edit_lines(FileBlock& block) {
  block.edit_lines.reserve(edit_lines_.size());
  for (EditLine& edit : edit_lines_) block.edit_lines.push_back(std::move(edit));
  edit_lines_.clear();
}

bool Loader::load(HostFile& file) {
  TextReader in(file);
  blocks_.clear();
  for (;;) {
    while (!is_header(line_)) {
      if (!next_line(in))
        return !read_failed_ &&
               fail("\n ~directories~ not detected in %s, aborting!\n");
    }
    if (blocks_.size() == max_blocks)
      return fail("\nMore than 10 files in %s, aborting!\n");
    blocks_.push_back({header_path(line_), {}});
    FileBlock& block = blocks_.back();
    for (;;) {
      if (!next_line(in))
        return !read_failed_ &&
               fail("\n'#end' not detected in %s, aborting!\n");
      if (is_header(line_) || is_end_marker(line_, cut_)) {
        keep_edit_lines(block);
        if (is_header(line_)) break;
        return true;
      }
      if (line_[0] == '#') continue;
      if (edit_lines_.size() == max_edit_lines) {
        console_.out(format("\nMore than 29 edit lines for %s in %s, aborting!\n",
                         {block.target, name_}));
        return false;
      }
      edit_lines_.push_back(parse_edit_line(line_));
    }
  }
}

// The format file's bytes shown to seen as they are read.
class SeenFile : public ProxyFile {
 public:
  SeenFile(std::unique_ptr<HostFile> file, FormatBytes& seen)
      : ProxyFile(std::move(file)), seen_(seen) {}
  long read(char* buf, size_t n, int* err) override {
    long got = inner_->read(buf, n, err);
    if (got > 0) seen_.add(buf, static_cast<size_t>(got));
    return got;
  }

 private:
  FormatBytes& seen_;
};

class SeenHost : public ProxyHost {
 public:
  SeenHost(Host& inner, FormatBytes& seen) : ProxyHost(inner), seen_(seen) {}
  int open_format(const std::string& host_path,
                  std::unique_ptr<HostFile>* file) override {
    std::unique_ptr<HostFile> raw;
    if (int err = ProxyHost::open_format(host_path, &raw)) return err;
    file->reset(new SeenFile(std::move(raw), seen_));
    return 0;
  }

 private:
  FormatBytes& seen_;
};

// Reads what is left of file, for the bytes to be seen.
int read_rest(HostFile& file) {
  std::vector<char> buf(file_block_size());
  int err = 0;
  while (file.read(buf.data(), buf.size(), &err) > 0) {
  }
  return err;
}

}  // namespace

bool load_job(Host& host, Console& console, const std::string& filename,
              std::vector<FileBlock>* blocks, FormatBytes* seen) {
  std::unique_ptr<HostFile> file;
  int err = 0;
  if (seen) {
    SeenHost seen_host(host, *seen);
    err = open_format_text(seen_host, filename, &file);
  } else {
    err = open_format_text(host, filename, &file);
  }
  if (err != 0) {
    error_report(console, "Unable to open text file.", err);
    return false;
  }
  bool loaded = Loader(host, console, filename, blocks).load(*file);
  if (loaded && seen && (err = read_rest(*file)) != 0) {
    error_report(console, "Unable to read text file.", err);
    loaded = false;
  }
  file->close();
  return loaded;
}

}  // namespace morv
