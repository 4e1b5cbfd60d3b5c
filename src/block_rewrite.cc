#include "block_rewrite.h"

#include <memory>
#include <string_view>

#include "edits/delete_line.h"
#include "edits/insert_line.h"
#include "edits/replace_line.h"
#include "host/memory.h"
#include "rewrite.h"
#include "text_stream.h"

namespace morv {

namespace {

// One edit line of the chain, as its rewrite would see the text: line by
// line, then the end of the text.
class Stage {
 public:
  virtual ~Stage() = default;
  virtual void line(const TextLine& line) = 0;
  virtual void end() = 0;
  // A line grew too long for the memory left: the block is given up, and
  // the rewrites one by one report it.
  virtual bool out_of_memory() const { return false; }
};

// Where an edit line of the chain writes. It takes text as a TextWriter
// takes it and hands on whole lines to the next stage, as the next rewrite
// would read them back: a line feed ends a line, and text after the last
// one is a last line of its own. (What an edit line writes holds no
// carriage return and no Ctrl-Z, so reading it back changes nothing else.)
class StageOut {
 public:
  explicit StageOut(Stage& next) : next_(next) {}
  bool out_of_memory() const { return out_of_memory_; }

  void write_line(std::string_view body) {
    if (pending_.empty()) {
      next_.line(TextLine{body, true});
    } else {
      add(body);
      hand_on(true);
    }
    last_ = '\n';
  }
  void write_line(const TextLine& line) {
    if (line.ended)
      write_line(line.body);
    else
      write(line.body);
  }
  void write(std::string_view text) {
    if (text.empty()) return;
    for (size_t lf; (lf = text.find('\n')) != std::string_view::npos;
         text.remove_prefix(lf + 1)) {
      add(text.substr(0, lf));
      hand_on(true);
    }
    add(text);
    last_ = text.empty() ? '\n' : text.back();
  }
  void start_line() {
    if (last_ != '\n') write("\n");
  }
  // After the stage's last line.
  void finish() {
    if (!pending_.empty()) hand_on(false);
    next_.end();
  }

 private:
  void add(std::string_view text) {
    if (!append_or_fail(pending_, text.data(), text.size()))
      out_of_memory_ = true;
  }
  void hand_on(bool ended) {
    next_.line(TextLine{pending_, ended});
    pending_.clear();
  }

  Stage& next_;
  std::string pending_;
  char last_ = '\n';
  bool out_of_memory_ = false;
};

// The end of the chain: what the last edit line hands on goes to
// "temp.ffp".
class TempStage : public Stage {
 public:
  explicit TempStage(TextWriter& temp) : temp_(temp) {}
  void line(const TextLine& line) override { temp_.write_line(line); }
  void end() override {}

 private:
  TextWriter& temp_;
};

// An edit line that needs no assumption: its step, and where it writes.
template <class Step>
class StepStage : public Stage {
 public:
  StepStage(const EditLine& edit, Stage& next) : step_(edit), out_(next) {}
  void line(const TextLine& line) override { step_.line(line, out_); }
  void end() override {
    step_.end(out_);
    out_.finish();
  }
  bool out_of_memory() const override { return out_.out_of_memory(); }

 private:
  Step step_;
  StageOut out_;
};

// What is assumed of a replace-or-insert line.
enum class Assume { nothing_replaced, replaced };

// A replace-or-insert line under an assumption: that no line matches its
// search text (it then inserts after the anchor lines, as its second
// rewrite would), or that some line does (it then replaces, as its first
// rewrite would, and there is no second one). held() says whether the
// text it saw kept the assumption.
class ReplaceOrInsertStage : public Stage {
 public:
  ReplaceOrInsertStage(const EditLine& edit, Assume assume, Stage& next)
      : edit_(edit), assume_(assume), replace_(edit), insert_(edit), out_(next) {}

  void line(const TextLine& line) override {
    if (assume_ == Assume::replaced) {
      replace_.line(line, out_);
      return;
    }
    if (edit_.has_text && matches(edit_.search, edit_.partial, line.body))
      matched_ = true;
    insert_.line(line, out_);
  }
  void end() override { out_.finish(); }

  bool matched() const {
    return assume_ == Assume::replaced ? replace_.replaced() : matched_;
  }
  bool held() const { return matched() == (assume_ == Assume::replaced); }
  bool out_of_memory() const override { return out_.out_of_memory(); }

 private:
  const EditLine& edit_;
  Assume assume_;
  ReplaceStep replace_;
  InsertAfterStep insert_;
  StageOut out_;
  bool matched_ = false;
};

bool is_replace_or_insert(const EditLine& edit) {
  return edit.kind == EditLine::Kind::replace &&
         edit.fallback == EditLine::Fallback::insert_after && edit.has_text;
}

// The whole block as one pass. It gives the rewrite up when an assumption
// did not hold, naming the first replace-or-insert line whose did not: the
// lines it saw came from edit lines that were all right, so what it saw is
// what it will see next time.
class BlockPass : public Pass {
 public:
  BlockPass(const std::vector<EditLine>& edits, const std::vector<Assume>& assumed)
      : edits_(edits), assumed_(assumed) {}

  void run(TextReader& in, TextWriter& temp) override;
  bool given_up() const override { return given_up_; }
  // The replace-or-insert line (counted among those alone) whose
  // assumption failed, or -1.
  int wrong() const { return wrong_; }

 private:
  void build(TextWriter& temp);

  const std::vector<EditLine>& edits_;
  const std::vector<Assume>& assumed_;
  std::vector<std::unique_ptr<Stage>> stages_;  // from the last to the first
  std::vector<ReplaceOrInsertStage*> choices_;  // in block order
  bool given_up_ = false;
  int wrong_ = -1;
};

void BlockPass::build(TextWriter& temp) {
  stages_.push_back(std::make_unique<TempStage>(temp));
  Stage* next = stages_.back().get();
  size_t choice = assumed_.size();
  for (size_t i = edits_.size(); i-- > 0;) {
    const EditLine& edit = edits_[i];
    if (is_replace_or_insert(edit)) {
      auto stage = std::make_unique<ReplaceOrInsertStage>(edit, assumed_[--choice], *next);
      choices_.insert(choices_.begin(), stage.get());
      next = stage.get();
      stages_.push_back(std::move(stage));
      continue;
    }
    switch (edit.kind) {
      case EditLine::Kind::remove:
        stages_.push_back(std::make_unique<StepStage<DeleteStep>>(edit, *next));
        break;
      case EditLine::Kind::insert:
        stages_.push_back(std::make_unique<StepStage<InsertStep>>(edit, *next));
        break;
      case EditLine::Kind::replace:
        stages_.push_back(std::make_unique<StepStage<ReplaceStep>>(edit, *next));
        break;
    }
    next = stages_.back().get();
  }
}

void BlockPass::run(TextReader& in, TextWriter& temp) {
  build(temp);
  Stage& first = *stages_.back();
  bool whole = each_line(in, temp, [&first](const TextLine& line, TextWriter&) {
    first.line(line);
  });
  if (!whole || temp.error() != 0) return;  // the rewrite gives up by itself
  first.end();
  for (const auto& stage : stages_)
    if (stage->out_of_memory()) {
      given_up_ = true;
      return;
    }
  for (size_t i = 0; i < choices_.size(); ++i)
    if (!choices_[i]->held()) {
      given_up_ = true;
      wrong_ = static_cast<int>(i);
      return;
    }
}

}  // namespace

bool rewrite_block(Host& host, const std::string& target,
                   const std::vector<EditLine>& edits, Outcome* outcome) {
  if (edits.size() < 2) return false;  // one edit line is one rewrite anyway
  size_t choices = 0;
  for (const EditLine& edit : edits) choices += is_replace_or_insert(edit);
  std::vector<Assume> assumed(choices, Assume::nothing_replaced);
  // Each round puts right at least the first wrong assumption, and the
  // ones before it stay right.
  for (size_t round = 0; round <= choices; ++round) {
    BlockPass pass(edits, assumed);
    RewriteResult result = try_rewrite(host, target, pass);
    if (result == RewriteResult::replaced || result == RewriteResult::not_durable) {
      *outcome = outcome_of(result);
      return true;
    }
    if (pass.wrong() < 0) return false;
    Assume& a = assumed[static_cast<size_t>(pass.wrong())];
    a = a == Assume::replaced ? Assume::nothing_replaced : Assume::replaced;
  }
  return false;
}

}  // namespace morv
