#include "app/packing_run.h"
#include "app/tool_options.h"
#include "platform/services/process_setup.h"

int main(int argc, char* argv[]) {
  const ToolOption option = ReadToolOption(argc, argv);
  if (option != ToolOption::kNone) return AnswerToolOption(option);
  SetUpProcess();
  return RunPacking(argc, argv);
}
