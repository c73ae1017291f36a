// The tool's own options: --help, -h and /? print the usage, --version prints the tool's
// version, each only when it is the one argument. They answer on standard output and touch
// nothing. Every other command line is a packing run's, its first argument the version text
// to stamp into the stub whatever it looks like, so a near miss (-H, /h, --version=) or an
// option among other arguments still packs as it always did.
#pragma once

enum class ToolOption { kNone, kHelp, kVersion };

// The option the command line asks for, or kNone for a packing run.
ToolOption ReadToolOption(int argc, char* argv[]);

// Prints the option's text on standard output; returns the exit code: 0, or -1 when the
// text could not be written (a closed or full standard output).
int AnswerToolOption(ToolOption option);

// "1.0.0": the tool's own version, from the build's project().
const char* ToolVersion();
