// fsquery: file and drive queries from the command line, for the integration tests that
// compare them with independent tools (df, stat).
//   fsquery drive NUMBER   exists, kind, label, display name, serial, free and total MiB
//   fsquery path PATH      drive number, fixed, network drive, network path
//   fsquery file PATH      length, time stamp, read-only-or-missing
// One "name=value" per line; exit 0, or 2 on misuse.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fsutil/drive_queries.h"
#include "fsutil/file_queries.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: fsquery drive NUMBER | path PATH | file PATH\n");
  return 2;
}

void Drive(int number) {
  std::printf("exists=%d\n", DriveExists(number) ? 1 : 0);
  std::printf("kind=%u\n", GetDriveKind(number));
  std::printf("label=%s\n", GetVolumeLabel(number).c_str());
  std::printf("display=%s\n", GetDriveDisplayName(number).c_str());
  std::printf("serial=%lu\n", static_cast<unsigned long>(GetVolumeSerial(number)));
  std::printf("free_mb=%.3f\n", static_cast<double>(GetDriveFreeMB(number)));
  std::printf("total_mb=%.3f\n", static_cast<double>(GetDriveTotalMB(number)));
}

void Path(const char* path) {
  std::printf("drive=%d\n", GetDriveNumber(path));
  std::printf("fixed=%d\n", IsFixedDrivePath(path) ? 1 : 0);
  std::printf("network_drive=%d\n", IsNetworkDrivePath(path) ? 1 : 0);
  std::printf("network=%d\n", IsNetworkPath(path) ? 1 : 0);
}

void File(const char* path) {
  std::printf("length=%.0f\n", GetFileLength(path));
  std::printf("time=%lld\n", static_cast<long long>(GetFileTimeStamp(path)));
  std::printf("read_only_or_missing=%d\n", IsReadOnlyOrMissing(path) ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  if (std::strcmp(argv[1], "drive") == 0) {
    Drive(std::atoi(argv[2]));
  } else if (std::strcmp(argv[1], "path") == 0) {
    Path(argv[2]);
  } else if (std::strcmp(argv[1], "file") == 0) {
    File(argv[2]);
  } else {
    return Usage();
  }
  return 0;
}
