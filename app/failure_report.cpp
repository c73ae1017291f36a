#include "app/failure_report.h"

#include <stdio.h>

#include "app/error_texts.h"

std::string FailureLine(const char* step, const last_failure::Failure& failure) {
  std::string line = std::string("Dovrane: ") + step + ": ";
  line += failure.action.empty() ? "failed" : failure.action;
  if (!failure.path.empty()) line += " " + failure.path;
  if (!failure.detail.empty()) line += ": " + failure.detail;
  if (failure.error != 0) line += ": " + DescribeError(failure.error);
  return line;
}

void ReportFailure(const char* step) {
  fflush(stdout);
  const std::string line = FailureLine(step, last_failure::Last()) + "\n";
  fputs(line.c_str(), stderr);
  fflush(stderr);
}
