// The fixed places of one run, relative to the working directory the build script starts
// the tool in (three levels below the source tree's root), and the archive's resource.
#pragma once

#include "platform/win32.h"

namespace run_paths {

constexpr char kPackingList[] = "..\\..\\..\\misc\\Mirekast\\Dovrane\\packing.xml";
constexpr char kStagingRoot[] = "..\\Main";
constexpr char kArchive[] = "..\\Main.zip";
// Appended to the current directory: the embedding wants absolute paths.
constexpr char kArchiveSuffix[] = "\\..\\Main.zip";
constexpr char kStubSuffix[] = "\\..\\..\\..\\bin\\x86\\Release_Inst\\Mirekast.exe";
constexpr char kStub[] = "..\\..\\..\\bin\\x86\\Release_Inst\\Mirekast.exe";
constexpr char kOutputFolder[] = "..\\..\\..\\setup_pkg\\output\\";
constexpr char kOutputFile[] = "Tarvolin-Setup.exe";

constexpr char kArchiveResourceType[] = "ZIPRES";
constexpr WORD kArchiveResourceId = 109;
// The pause after the stub is written, kept from the tool this one replaces; the output copy
// and the removals run within it (packing_run.cpp).
constexpr DWORD kPauseAfterEmbedMs = 1000;

}  // namespace run_paths
