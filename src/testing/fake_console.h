// An in-memory console for tests: it keeps what is written to each stream,
// so that a test can compare whole messages. A cleared screen shows as
// "<clear>" in the output; no key is ever waited for.
#pragma once

#include <string>
#include <string_view>

#include "host/console.h"

namespace morv {

class FakeConsole : public Console {
 public:
  std::string stdout_text, stderr_text;

  void clear_screen() override { stdout_text += "<clear>"; }
  void wait_key() override {}
  void out(std::string_view text) override { stdout_text += text; }
  void err(std::string_view text) override { stderr_text += text; }
};

}  // namespace morv
