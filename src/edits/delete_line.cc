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
  void run(TextReader& in, TextWriter& temp) override {
    each_line(in, temp, [this](const TextLine& line, TextWriter& out) {
      if (line.body.empty() || !begins_with(edit_line_, line.body))
        out.write_line(line);
    });
  }

 private:
  std::string_view edit_line_;
};

}  // namespace

Outcome delete_line(Host& host, const std::string& target,
                    const EditLine& edit) {
  DeletePass pass(edit.line);
  return outcome_of(rewrite(host, target, pass));
}

}  // namespace morv
