#include "app/tool_options.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "app/run_paths.h"
#include "app/tool_version.h"

namespace {

// The usage, in English and ASCII alone, so that it reads the same on every console; the
// status lines' Chinese texts are named by what they say.
void PrintUsage() {
  printf(
      "Usage: Dovrane [VERSION]\n"
      "       Dovrane --help | -h | /?\n"
      "       Dovrane --version\n"
      "\n"
      "Turns a product tree into a Windows setup program: copies what the packing\n"
      "list names into a staging folder, zips it, embeds the archive into the\n"
      "installer stub as the resource %s %u (language 2052), stamps VERSION into\n"
      "the stub's version resource and copies the stub out as the setup program.\n"
      "\n"
      "Run it from the product's fixed working directory, three levels below the\n"
      "source tree's root. Every path is relative to it:\n",
      run_paths::kArchiveResourceType, static_cast<unsigned>(run_paths::kArchiveResourceId));
  const std::string output = std::string(run_paths::kOutputFolder) + run_paths::kOutputFile;
  const char* const places[][2] = {
      {run_paths::kPackingList, "packing list (read)"},
      {run_paths::kStagingRoot, "staging folder (temporary)"},
      {run_paths::kArchive, "archive (temporary)"},
      {run_paths::kStub, "installer stub (updated)"},
      {output.c_str(), "setup program (written)"},
  };
  for (const auto& place : places) printf("  %-46s %s\n", place[0], place[1]);
  fputs(
      "\n"
      "VERSION is a.b.c.d, four numbers, written into the stub's fixed version and\n"
      "its FileVersion and ProductVersion strings; without it the stub keeps its\n"
      "version. Any first argument other than the options below is taken as\n"
      "VERSION; further arguments are ignored.\n"
      "\n"
      "Options, each only as the one argument (they print and touch nothing):\n"
      "  --help, -h, /?   this text\n"
      "  --version        the version of Dovrane\n"
      "\n"
      "Standard output: one status line, its text Chinese in code page 936 (GBK),\n"
      "ending in \\r\\n. The lines, by what their texts say:\n"
      "  0 - (packing succeeded)\n"
      "  -1 - (collecting files failed) -REASON\n"
      "        the packing list could not be read (no REASON), or an entry could\n"
      "        not be staged\n"
      "  -1 - (compressing files failed)\n"
      "        the staging folder could not be archived\n"
      "  -1 - (embedding the archive failed)\n"
      "        the archive could not be embedded into the stub\n"
      "  -1 - (writing the version failed)\n"
      "        VERSION could not be stamped into the stub\n"
      "  CODE - (creating the output folder failed)\n"
      "        the output folder could not be created; CODE is the Windows error code\n"
      "  -1 - (copying Mirekast.exe failed)\n"
      "        the stub could not be copied out as the setup program\n"
      "\n"
      "Exit code: 0 on success, -1 on failure.\n"
      "Standard error: nothing on success; after a failure, one line in English that\n"
      "names the step, the path and the reason with its Windows error code:\n"
      "  Dovrane: STEP: WHAT PATH: REASON (CODE)\n",
      stdout);
}

}  // namespace

ToolOption ReadToolOption(int argc, char* argv[]) {
  if (argc != 2) return ToolOption::kNone;
  const char* argument = argv[1];
  if (strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0 ||
      strcmp(argument, "/?") == 0) {
    return ToolOption::kHelp;
  }
  if (strcmp(argument, "--version") == 0) return ToolOption::kVersion;
  return ToolOption::kNone;
}

int AnswerToolOption(ToolOption option) {
  if (option == ToolOption::kHelp) PrintUsage();
  if (option == ToolOption::kVersion) printf("Dovrane %s\n", ToolVersion());
  // A closed or full standard output is a failed answer, not a silent success.
  return fflush(stdout) == 0 && !ferror(stdout) ? 0 : -1;
}

const char* ToolVersion() { return DOVRANE_TOOL_VERSION; }
