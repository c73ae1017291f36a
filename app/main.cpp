#include "app/packing_run.h"

int main(int argc, char* argv[]) { return RunPacking(argc, argv); }
