// Who hears of finished file copies. The packing run has one listen while it fills the
// staging folder, so that a copied file can be deflated while the copy goes on; every
// other copy of the process, and every copy while none listens, goes on as before.
#pragma once

#include <string>

class CopyObserver {
 public:
  // A copy to `target` succeeded. Called on the copying thread: it must be quick, and
  // may come from several threads at once.
  virtual void Copied(const std::string& target) = 0;

 protected:
  ~CopyObserver() = default;
};

namespace copy_observer {

// The observer hears every copy for the scope's life. One at a time; the copies it hears
// of end within the scope.
class Listen {
 public:
  explicit Listen(CopyObserver& observer);
  ~Listen();
  Listen(const Listen&) = delete;
  Listen& operator=(const Listen&) = delete;
};

// Tells the observer, if one listens; the thread's last error stays as it was.
void Copied(const std::string& target);

}  // namespace copy_observer
