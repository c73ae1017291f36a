// Survives a mapped file being cut short by another process. Reading a mapped page that no
// longer has file behind it raises SIGBUS, which would end the process; inside a watched
// range the handler puts a page of zeros where the lost one was (the read then goes on) and
// notes the loss, so the caller can fail cleanly instead. Faults elsewhere go to whatever
// handled SIGBUS before.
//
// A signal handler belongs to the whole process, so the layer never installs it on its own:
// the program does, once, at its start (posix::InstallMappingGuard, through SetUpProcess in
// platform/services/process_setup.h). Until then no range is watched and FileImage reads
// files instead of mapping them.
#pragma once

#include <cstddef>

namespace mapping_guard {

// Installs the SIGBUS handler; later calls do nothing. Not thread-safe against Watch: call
// it before threads that map files start.
void InstallHandler();

// Watches [begin, begin + size) (whole pages). A slot number, or -1 when every slot is taken
// (the caller then reads the file instead of mapping it).
int Watch(const void* begin, size_t size);
// Whether a page of the slot's range was lost since Watch.
bool Lost(int slot);
// Stops watching; call before the range is unmapped.
void Forget(int slot);

}  // namespace mapping_guard
