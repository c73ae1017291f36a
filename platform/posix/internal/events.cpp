// Events for cancel flags: manual or automatic reset, waited on with a time-out. Names
// are accepted and ignored: an event is private to the process.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/posix/internal/handle_table.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"

namespace {

class EventObject : public posix::KernelObject {
 public:
  EventObject(bool manualReset, bool signalled) : manual_(manualReset), signalled_(signalled) {}

  void Set() {
    std::lock_guard<std::mutex> guard(lock_);
    signalled_ = true;
    if (manual_)
      changed_.notify_all();
    else
      changed_.notify_one();
  }

  void Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    signalled_ = false;
  }

  // True when signalled within the time; an automatic event is reset by the wait.
  bool Wait(DWORD milliseconds) {
    std::unique_lock<std::mutex> guard(lock_);
    auto ready = [this] { return signalled_; };
    if (milliseconds == INFINITE)
      changed_.wait(guard, ready);
    else if (!changed_.wait_for(guard, std::chrono::milliseconds(milliseconds), ready))
      return false;
    if (!manual_) signalled_ = false;
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  const bool manual_;
  bool signalled_;
};

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR) {
  HANDLE h = posix::AddHandle(
      std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE));
  if (h == nullptr)
    posix::Fail(ERROR_NOT_ENOUGH_MEMORY);
  else
    SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL SetEvent(HANDLE hEvent) {
  auto event = posix::FindHandleOf<EventObject>(hEvent);
  if (!event) return posix::Fail(ERROR_INVALID_HANDLE);
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  auto event = posix::FindHandleOf<EventObject>(hEvent);
  if (!event) return posix::Fail(ERROR_INVALID_HANDLE);
  event->Reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  auto event = posix::FindHandleOf<EventObject>(hHandle);
  if (!event) {
    posix::Fail(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return event->Wait(dwMilliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}
