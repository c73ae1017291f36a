// peroundtrip OUTDIR FILE...: the resource update of the fuzz target fuzz_pe_update, applied
// to each file: the update its last byte asks for is laid out in memory and judged by the
// same rules (fuzz/pe_roundtrip.h). A laid-out image is written to OUTDIR/<n>.exe (n: the
// file's position in the list) for an independent reader. One line per file:
//   <n> laid-out <operation>      rules hold, image written
//   <n> refused <reason>          the editor refused the input
//   <n> PROBLEM <what>            a rule is broken
// Exit code 1 when any file shows a problem, 2 on bad arguments or unreadable files.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/pe_roundtrip.h"
#include "platform/services/whole_file.h"
#include "platform/win32.h"

namespace {

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = nullptr;
  if (fopen_s(&f, path.c_str(), "wb") != 0 || f == nullptr) return false;
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: peroundtrip OUTDIR FILE...\n");
    return 2;
  }
  const std::string outdir = argv[1];
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    const int n = i - 2;
    std::vector<uint8_t> input;
    if (!ReadWholeFile(argv[i], input)) {
      printf("%d unreadable\n", n);
      status = 2;
      continue;
    }
    const pe_roundtrip::Outcome outcome = pe_roundtrip::Run(input.data(), input.size());
    if (!outcome.problem.empty()) {
      printf("%d PROBLEM %s\n", n, outcome.problem.c_str());
      if (status == 0) status = 1;
    } else if (!outcome.laidOut) {
      printf("%d refused %s\n", n, outcome.refusal.c_str());
    } else if (!WriteBytes(outdir + "\\" + std::to_string(n) + ".exe", outcome.output)) {
      printf("%d unwritable\n", n);
      status = 2;
    } else {
      printf("%d laid-out %d\n", n, outcome.operation);
    }
  }
  return status;
}
