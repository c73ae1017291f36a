// The run's message on standard error after a failed step, one line in English: the step,
// what was tried and on which path, a reason of the operation's own where it has one, and
// the system's reason with its Windows error code:
//   Dovrane: archive: cannot open ..\Main\bin\a.dll: Access is denied. (5)
//   Dovrane: packing list: cannot parse ..\list.xml: nested deeper than 256 elements: The data
//   is invalid. (13)
// taken from the note the failing operation left (platform/services/last_failure.h). Failures
// the tool finds itself carry the Windows code that fits them, so every line ends in a code.
#pragma once

#include <string>

#include "platform/services/last_failure.h"

// The line for `step` and `failure`, without its line end. Without a note, the step alone.
std::string FailureLine(const char* step, const last_failure::Failure& failure);

// Writes this thread's note for `step` to standard error. Called once the status line is
// out and flushed, so the two streams never interleave within a line.
void ReportFailure(const char* step);
