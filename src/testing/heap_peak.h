// How much memory a piece of work holds at once, for tests of how memory
// grows with the input: a program linking this counts every byte it takes
// through operator new.
#pragma once

#include <cstddef>

namespace morv {

// The most bytes held at once since construction, beyond those held then.
class HeapPeak {
 public:
  HeapPeak();
  size_t bytes() const;

 private:
  size_t start_;
};

}  // namespace morv
