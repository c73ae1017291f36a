// platform/services/: our own services of both builds, _posix and _win32 halves where they
// differ; above the layer, whose insides their _posix halves reach only by posix/native.h.
// Why the last operation failed, for the run's message on standard error: the one channel
// for the text of a failure. Operations keep their results and print nothing; where one
// fails, it notes what it tried, the path concerned and the system's error code, and the
// driver reads the note after the failed step. The operation that fails sets the note just
// before it returns; only a step that frames a lower level's note clears it, at its start, so
// that a note it finds afterwards is from within it. One note per thread, each replacing the
// one before; work done on helper threads carries its error back with its result, and the
// thread that waits for it notes it.
#pragma once

#include <string>

#include "platform/win32.h"

namespace last_failure {

struct Failure {
  std::string action;  // what was tried, as the message says it: "cannot open", ...
  std::string path;    // the file or folder concerned, as the operation was given it
  DWORD error = 0;     // the Windows error code; 0 when there is none
  std::string detail;  // a reason the code does not give: "nested deeper than 256 elements"
};

// Replaces this thread's note.
void Note(const std::string& action, const std::string& path, DWORD error,
          const std::string& detail = std::string());
void Note(const Failure& failure);
// Notes the call that just failed, with the thread's last error (which it keeps).
void NoteLastError(const std::string& action, const std::string& path);
// Names the step a lower level's note belongs to: this thread's note (its reason and code,
// if it has them) gets `action` and `path`; a note without either takes `error`.
void Frame(const std::string& action, const std::string& path, DWORD error);
// This thread's note; an empty action when nothing was noted since the last Clear.
const Failure& Last();
// This thread's note, taken away.
Failure Take();
void Clear();

}  // namespace last_failure
