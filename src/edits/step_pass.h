// The pass of an edit command: each line of the target goes through the
// command's step, which may add text once the whole text was read.
#pragma once

#include "edit_line.h"
#include "rewrite.h"
#include "text_stream.h"

namespace morv {

template <class Step>
class StepPass : public Pass {
 public:
  explicit StepPass(const EditLine& edit) : step_(edit) {}
  const Step& step() const { return step_; }
  void run(TextReader& in, TextWriter& temp) override {
    if (each_line(in, temp, [this](const TextLine& line, TextWriter& out) {
          step_.line(line, out);
        }))
      step_.end(temp);
  }

 private:
  Step step_;
};

}  // namespace morv
