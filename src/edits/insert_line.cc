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
  void line(const std::string& original, TextWriter& temp) override {
    std::string_view text = strip_trim(original);
    bool anchor_line = !text.empty() && same_text(edit_.anchor, text);
    write_with_insert(temp, original, anchor_line, edit_.text);
  }

 private:
  const EditLine& edit_;
};

}  // namespace

void write_with_insert(TextWriter& temp, const std::string& original,
                       bool anchor_line, const std::string& text) {
  temp.write(original);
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
