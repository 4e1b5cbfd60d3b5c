/*
 * Deletes by giving rewrite a pass that puts each line of the target through a DeleteStep, which
 * gets the writer along with the line.
 */
#include "edits/delete_line.h"

#include <string_view>

#include "rewrite.h"
#include "text_rules.h"
#include "text_stream.h"

namespace morv {

namespace {

class DeletePass : public Pass {
 public:
  explicit DeletePass(const EditLine& edit) : step_(edit) {}
  void run(TextReader& in, TextWriter& temp) override {
    each_line(in, temp, [this](const TextLine& line, TextWriter& out) {
      step_.line(line, out);
    });
  }

 private:
  // One step serves the whole pass, from the first line to the last.
  DeleteStep step_;
};

}  // namespace

Outcome delete_line(Host& host, const std::string& target,
                    const EditLine& edit) {
  DeletePass pass(edit);
  return outcome_of(rewrite(host, target, pass));
}

}  // namespace morv
