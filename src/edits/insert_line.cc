#include "edits/insert_line.h"

#include "rewrite.h"

namespace morv {

namespace {

class InsertPass : public Pass {
 public:
  explicit InsertPass(const EditLine& edit) : step_(edit) {}
  void run(TextReader& in, TextWriter& temp) override {
    each_line(in, temp, [this](const TextLine& line, TextWriter& out) {
      step_.line(line, out);
    });
  }

 private:
  InsertStep step_;
};

}  // namespace

Outcome insert_line(Host& host, const std::string& target,
                    const EditLine& edit) {
  InsertPass pass(edit);
  return outcome_of(rewrite(host, target, pass));
}

}  // namespace morv
