#include "edits/insert_line.h"

#include <string_view>

#include "rewrite.h"
#include "text_rules.h"
#include "text_stream.h"

namespace morv {

namespace {

class InsertPass : public Pass {
 public:
  explicit InsertPass(const EditLine& edit) : edit_(edit) {}
  void run(TextReader& in, TextWriter& temp) override {
    each_line(in, temp, [this](const TextLine& line, TextWriter& out) {
      write_with_insert(out, line, is_anchor(line.body), edit_.text);
    });
  }

 private:
  // Blanks at both ends of the line do not count; the line's first other
  // character rejects most lines before its end is looked at.
  bool is_anchor(std::string_view body) const {
    std::string_view text = strip(body);
    const std::string& anchor = edit_.anchor;
    if (text.empty() || anchor.empty() ||
        upper_case(text[0]) != upper_case(anchor[0]))
      return false;
    return same_text(anchor, trim(text));
  }

  const EditLine& edit_;
};

}  // namespace

void write_with_insert(TextWriter& temp, const TextLine& line,
                       bool anchor_line, const std::string& text) {
  temp.write_line(line);
  if (!anchor_line) return;
  temp.start_line();  // a last line without a line feed gets one first
  temp.write(text);
  temp.write("\n");
}

Outcome insert_line(Host& host, const std::string& target,
                    const EditLine& edit) {
  InsertPass pass(edit);
  return outcome_of(rewrite(host, target, pass));
}

}  // namespace morv
