// The one form of the process-wide knobs that tests turn (the archiver's worker count, the
// file task pool's settings, the in-kernel copies of the atomic replacement): a setter that
// takes the new value and returns the one it replaces. ScopedKnob turns one for its
// lifetime and puts back what it found, on every way out of a test.
#pragma once

namespace testing_support {

template <class T>
class ScopedKnob {
 public:
  using Setter = T (*)(T);
  ScopedKnob(Setter set, T value) : set_(set), previous_(set(value)) {}
  ~ScopedKnob() { set_(previous_); }
  ScopedKnob(const ScopedKnob&) = delete;
  ScopedKnob& operator=(const ScopedKnob&) = delete;

 private:
  Setter set_;
  T previous_;
};

}  // namespace testing_support
