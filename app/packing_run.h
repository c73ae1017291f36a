// One packing run: packing list -> staging folder -> archive -> stub -> setup program.
// Prints exactly one status line and returns the process exit code (0 or -1).
#pragma once

int RunPacking(int argc, char* argv[]);
