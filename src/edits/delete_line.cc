#include "edits/delete_line.h"

#include <string_view>

#include "rewrite.h"
#include "text_rules.h"
#include "text_stream.h"

namespace morv {

namespace {

class DeletePass : public Pass {
 public:
  explicit DeletePass(const std::string& edit_line) : edit_line_(edit_line) {}
  void line(const std::string& original, TextWriter& temp) override {
    std::string_view text(original);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (text.empty() || !begins_with(edit_line_, text)) temp.write(original);
  }

 private:
  const std::string& edit_line_;
};

}  // namespace

Outcome delete_line(Host& host, const std::string& target,
                    const EditLine& edit) {
  DeletePass pass(edit.line);
  return outcome_of(rewrite(host, target, pass));
}

}  // namespace morv
