// The one processor policy of the process: every pool of worker threads sizes itself by
// this count, and never starts more threads than the process can run at once.
#pragma once

// The processors this process may run on (its affinity: taskset, cpusets, job objects),
// at least 1. Counting the machine's processors instead would start threads that only
// take turns on the few processors the process was given.
unsigned UsableProcessorCount();
