// CloseHandle for files and events; the object goes when its last user lets it go.
#include "platform/posix/internal/handle_table.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"

BOOL CloseHandle(HANDLE hObject) {
  std::shared_ptr<posix::KernelObject> object = posix::FindHandle(hObject);
  if (!object || !object->closedByCloseHandle()) return posix::Fail(ERROR_INVALID_HANDLE);
  posix::RemoveHandle(hObject);
  return TRUE;
}
