#include "block_rewrite.h"

#include <array>
#include <memory>
#include <string_view>

#include "edits/edit_kinds.h"
#include "edits/line_start.h"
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
  // Whether a line that begins so can make this edit line do anything but
  // hand it on unchanged (the pre-filter of its step).
  virtual bool may_act(LineStart start) const = 0;
};

// A line's start as a number, the index of the chain's table.
constexpr size_t key_count = 2 * (LineStart::none + 1);
size_t key_of(LineStart start) {
  return (start.blank ? LineStart::none + 1 : 0) + static_cast<size_t>(start.first);
}
LineStart start_of_key(size_t key) {
  bool blank = key > LineStart::none;
  return {blank, static_cast<int>(blank ? key - LineStart::none - 1 : key)};
}

// The edit lines of a block in order, "temp.ffp" last. A line goes
// straight to the first edit line from a given one on that may act on it.
class Chain {
 public:
  void add(Stage* stage) { stages_.push_back(stage); }
  // Once every stage is in.
  void plan() {
    next_.assign(stages_.size(), {});
    for (size_t i = stages_.size(); i-- > 0;)
      for (size_t key = 0; key < key_count; ++key) {
        bool last = i + 1 == stages_.size();
        next_[i][key] = last || stages_[i]->may_act(start_of_key(key))
                            ? static_cast<unsigned char>(i)
                            : next_[i + 1][key];
      }
  }
  Stage& at(size_t i) { return *stages_[i]; }
  // A whole line for the stages from `from` on. A last line without its
  // line feed goes through every stage: each one's end may depend on it.
  void hand_on(size_t from, const TextLine& line) {
    size_t to = line.ended ? next_[from][key_of(line_start(line.body))] : from;
    stages_[to]->line(line);
  }

 private:
  std::vector<Stage*> stages_;
  std::vector<std::array<unsigned char, key_count>> next_;
};

// Where an edit line of the chain writes. It takes text as a TextWriter
// takes it and hands on whole lines to the next stage, as the next rewrite
// would read them back: a line feed ends a line, and text after the last
// one is a last line of its own. (What an edit line writes holds no
// carriage return and no Ctrl-Z, so reading it back changes nothing else.)
class StageWriter {
 public:
  StageWriter(Chain& chain, size_t next) : chain_(chain), next_(next) {}
  bool out_of_memory() const { return out_of_memory_; }

  void write_line(std::string_view body) {
    if (pending_.empty()) {
      chain_.hand_on(next_, TextLine{body, true});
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
    chain_.at(next_).end();
  }

 private:
  void add(std::string_view text) {
    if (!append_or_fail(pending_, text.data(), text.size()))
      out_of_memory_ = true;
  }
  void hand_on(bool ended) {
    chain_.hand_on(next_, TextLine{pending_, ended});
    // The room of a long line goes back at once: kept by every stage until
    // the block's end, it would make the block's memory its number of edit
    // lines times its longest line.
    if (pending_.capacity() > file_block_size())
      std::string().swap(pending_);
    else
      pending_.clear();
  }

  Chain& chain_;
  size_t next_;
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
  bool may_act(LineStart) const override { return true; }

 private:
  TextWriter& temp_;
};

// An edit line that needs no assumption: its step, and where it writes.
template <class Step>
class StepStage : public Stage {
 public:
  StepStage(const EditLine& edit, Chain& chain, size_t next)
      : step_(edit), out_(chain, next) {}
  void line(const TextLine& line) override { step_.line(line, out_); }
  bool may_act(LineStart start) const override { return step_.may_act(start); }
  void end() override {
    step_.end(out_);
    out_.finish();
  }
  bool out_of_memory() const override { return out_.out_of_memory(); }

 private:
  Step step_;
  StageWriter out_;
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
  ReplaceOrInsertStage(const EditLine& edit, Assume assume, Chain& chain, size_t next)
      : edit_(edit),
        assume_(assume),
        search_(edit.search, edit.partial),
        replace_(edit),
        insert_(edit),
        out_(chain, next) {}

  void line(const TextLine& line) override {
    if (assume_ == Assume::replaced) {
      replace_.line(line, out_);
      return;
    }
    if (edit_.has_text && search_(line.body)) matched_ = true;
    insert_.line(line, out_);
  }
  void end() override { out_.finish(); }

  bool matched() const {
    return assume_ == Assume::replaced ? replace_.replaced() : matched_;
  }
  bool held() const { return matched() == (assume_ == Assume::replaced); }
  bool out_of_memory() const override { return out_.out_of_memory(); }
  // The line may be replaced, or matched and an anchor.
  bool may_act(LineStart start) const override {
    return replace_.may_act(start) || insert_.may_act(start);
  }

 private:
  const EditLine& edit_;
  Assume assume_;
  LineMatch search_;
  ReplaceStep replace_;
  InsertAfterStep insert_;
  StageWriter out_;
  bool matched_ = false;
};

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
  std::vector<std::unique_ptr<Stage>> stages_;
  Chain chain_;
  std::vector<ReplaceOrInsertStage*> choices_;
  bool given_up_ = false;
  int wrong_ = -1;
};

void BlockPass::build(TextWriter& temp) {
  size_t choice = 0;
  for (size_t i = 0; i < edits_.size(); ++i) {
    const EditLine& edit = edits_[i];
    if (is_replace_or_insert(edit)) {
      auto stage = std::make_unique<ReplaceOrInsertStage>(edit, assumed_[choice++],
                                                          chain_, i + 1);
      choices_.push_back(stage.get());
      stages_.push_back(std::move(stage));
    } else {
      stages_.push_back(visit_edit_kind(edit, [&](auto kind) -> std::unique_ptr<Stage> {
        using Step = typename decltype(kind)::Step;
        return std::make_unique<StepStage<Step>>(edit, chain_, i + 1);
      }));
    }
    chain_.add(stages_.back().get());
  }
  stages_.push_back(std::make_unique<TempStage>(temp));
  chain_.add(stages_.back().get());
  chain_.plan();
}

void BlockPass::run(TextReader& in, TextWriter& temp) {
  build(temp);
  bool whole = each_line(in, temp, [this](const TextLine& line, TextWriter&) {
    chain_.hand_on(0, line);
  });
  if (!whole || temp.error() != 0) return;  // the rewrite gives up by itself
  chain_.at(0).end();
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

bool rewrite_block(Host& host, Console& console, const std::string& target,
                   const std::vector<EditLine>& edits, Outcome* outcome) {
  if (edits.size() < 2) return false;  // one edit line is one rewrite anyway
  size_t choices = 0;
  for (const EditLine& edit : edits) choices += is_replace_or_insert(edit);
  std::vector<Assume> assumed(choices, Assume::nothing_replaced);
  // Each round puts right at least the first wrong assumption, and the
  // ones before it stay right.
  for (size_t round = 0; round <= choices; ++round) {
    BlockPass pass(edits, assumed);
    RewriteResult result = try_rewrite(host, console, target, pass);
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
