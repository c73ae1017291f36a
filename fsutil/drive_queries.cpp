// Whether a drive given by number exists, and its kind, label, display name, serial number
// and space.
#include "fsutil/drive_queries.h"

#include "fsutil/drive_probe.h"
#include "platform/base/dbcs_text.h"

using fsutil_drive::ProbeDrive;

namespace {

// GetDiskFreeSpaceA's counts for the drive; zeros when the drive is absent or the query fails.
void ClusterCounts(int number, DWORD& sectorsPerCluster, DWORD& bytesPerSector, DWORD& freeClusters,
                   DWORD& totalClusters) {
  sectorsPerCluster = bytesPerSector = freeClusters = totalClusters = 0;
  if (!ProbeDrive(number)) return;
  if (!GetDiskFreeSpaceA(DriveRootPath(number).c_str(), &sectorsPerCluster, &bytesPerSector,
                         &freeClusters, &totalClusters)) {
    sectorsPerCluster = bytesPerSector = freeClusters = totalClusters = 0;
  }
}

}  // namespace

bool DriveExists(int number) { return ProbeDrive(number); }

float DriveSpaceInMiB(DWORD sectorsPerCluster, DWORD bytesPerSector, DWORD clusters) {
  // Single precision at every step, conversions included, as these figures are defined;
  // the volatile stores keep the x87 unit of 32-bit builds from carrying more precision.
  volatile float sectors = static_cast<float>(sectorsPerCluster);
  volatile float bytes = static_cast<float>(bytesPerSector);
  volatile float count = static_cast<float>(clusters);
  volatile float product = sectors * bytes;
  product = product * count;
  volatile float mib = product * 9.5367431640625e-07f;
  return mib;
}

bool IsHostVolumeLabel(const std::string& label) {
  std::string words = label;
  CapitalizeWords(words);
  return dbcs::FindText(words.c_str(), "Host") != nullptr;
}

UINT GetDriveKind(int number) {
  // Floppy letters are never probed: probing an empty floppy drive is slow or asks the user.
  if (number == 1 || number == 2) return DRIVE_REMOVABLE;
  if (!ProbeDrive(number)) return DRIVE_UNKNOWN;
  if (IsHostVolumeLabel(GetVolumeLabel(number))) return DRIVE_HOST;
  return GetDriveTypeA(DriveRootPath(number).c_str());
}

std::string GetVolumeLabel(int number) {
  if (!ProbeDrive(number)) return std::string();
  char label[20] = "";
  // A failed query (a label that does not fit, a drive without media) reads as no label.
  if (!GetVolumeInformationA(DriveRootPath(number).c_str(), label, sizeof label, nullptr, nullptr,
                             nullptr, nullptr, 0)) {
    return std::string();
  }
  label[sizeof label - 1] = '\0';
  std::string words = label;
  CapitalizeWords(words);
  return words;
}

std::string GetDriveDisplayName(int number) {
  if (!ProbeDrive(number)) return std::string();
  return GetVolumeLabel(number) + " (" + DriveLetter(number) + ":)";
}

DWORD GetVolumeSerial(int number) {
  if (GetDriveKind(number) != DRIVE_FIXED) return 0;
  DWORD serial = 0;
  if (!GetVolumeInformationA(DriveRootPath(number).c_str(), nullptr, 0, &serial, nullptr, nullptr,
                             nullptr, 0)) {
    return 0xFFFFFFFFu;
  }
  return serial;
}

float GetDriveFreeMB(int number) {
  DWORD sectors, bytes, freeClusters, totalClusters;
  ClusterCounts(number, sectors, bytes, freeClusters, totalClusters);
  return DriveSpaceInMiB(sectors, bytes, freeClusters);
}

float GetDriveTotalMB(int number) {
  DWORD sectors, bytes, freeClusters, totalClusters;
  ClusterCounts(number, sectors, bytes, freeClusters, totalClusters);
  return DriveSpaceInMiB(sectors, bytes, totalClusters);
}
