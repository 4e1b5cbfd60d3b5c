// How an edit line, a block or a run ended.
#pragma once

namespace morv {

enum class Outcome {
  done,    // took effect
  failed,  // reported; the run goes on
  fatal,   // reported; the run ends with status 1
};

inline Outcome worst(Outcome a, Outcome b) { return a > b ? a : b; }

}  // namespace morv
