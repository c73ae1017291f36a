// Pins this process to some of the processors it may run on, as taskset -c would, for the
// lifetime of the object, and gives the affinity back at the end: tests of the processor
// rules then see a known count on a machine of any size.
#pragma once

namespace testing_support {

class ProcessorPin {
 public:
  // The first `count` of the processors the process may run on now.
  explicit ProcessorPin(unsigned count);
  ~ProcessorPin();
  ProcessorPin(const ProcessorPin&) = delete;
  ProcessorPin& operator=(const ProcessorPin&) = delete;

  bool pinned() const { return pinned_; }
  // How many processors the process may run on now.
  static unsigned Allowed();

 private:
  bool pinned_ = false;
  unsigned char saved_[128] = {};  // the affinity before, in the system's own form
};

}  // namespace testing_support
