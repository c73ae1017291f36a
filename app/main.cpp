#include "app/packing_run.h"
#include "platform/services/process_setup.h"

int main(int argc, char* argv[]) {
  SetUpProcess();
  return RunPacking(argc, argv);
}
