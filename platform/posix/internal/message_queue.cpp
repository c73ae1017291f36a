// Thread message queues: each thread gets its queue on first use, PostThreadMessageA
// reaches the queue of any thread that has one, and there are no windows, so nothing is
// dispatched and a filter for a window finds nothing.
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"
#include "platform/posix/win32_user.h"

namespace {

struct Queue {
  std::mutex lock;
  std::deque<MSG> messages;
};

struct Registry {
  std::mutex lock;
  std::map<DWORD, std::shared_ptr<Queue>> queues;
};

Registry& TheRegistry() {
  static Registry* r = new Registry;  // threads may post while the process ends
  return *r;
}

// The calling thread's queue, registered while the thread lives.
class OwnQueue {
 public:
  OwnQueue() : id_(GetCurrentThreadId()), queue_(std::make_shared<Queue>()) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.queues[id_] = queue_;
  }
  ~OwnQueue() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.queues.erase(id_);
  }
  OwnQueue(const OwnQueue&) = delete;
  OwnQueue& operator=(const OwnQueue&) = delete;
  Queue& get() { return *queue_; }

 private:
  DWORD id_;
  std::shared_ptr<Queue> queue_;
};

Queue& MyQueue() {
  thread_local OwnQueue own;
  return own.get();
}

bool InRange(UINT message, UINT low, UINT high) {
  return (low == 0 && high == 0) || (message >= low && message <= high);
}

}  // namespace

BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  Queue& q = MyQueue();
  // Every message here is a thread message: a filter for a real window matches none.
  if (hWnd != nullptr && hWnd != reinterpret_cast<HWND>(-1)) return FALSE;
  std::lock_guard<std::mutex> guard(q.lock);
  for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
    if (!InRange(it->message, wMsgFilterMin, wMsgFilterMax)) continue;
    if (lpMsg != nullptr) *lpMsg = *it;
    if (wRemoveMsg & PM_REMOVE) q.messages.erase(it);
    return TRUE;
  }
  return FALSE;
}

BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (idThread == GetCurrentThreadId()) MyQueue();  // a thread can always post to itself
  std::shared_ptr<Queue> target;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.queues.find(idThread);
    if (it != r.queues.end()) target = it->second;
  }
  if (!target) return posix::Fail(ERROR_INVALID_THREAD_ID);
  MSG msg = {};
  msg.message = Msg;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = GetTickCount();
  std::lock_guard<std::mutex> guard(target->lock);
  target->messages.push_back(msg);
  return TRUE;
}

BOOL IsDialogMessageA(HWND, LPMSG) { return FALSE; }

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG*) { return 0; }
