// Drive and volume queries. Drive C: is the only drive; its volume is the file system
// that holds the current folder (see win32_kernel.h for each answer's rule).
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/scoped_posix.h"
#include "platform/base/scoped_win32.h"
#include "platform/posix/internal/native_path.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"

namespace {

// The root argument: null is the current drive; otherwise "C:", "C:\" or "\". *needsSlash
// tells whether the form had the trailing "\" the volume calls require.
bool IsDriveC(LPCSTR root, bool& slash) {
  slash = true;
  if (root == nullptr) return true;
  if (strcmp(root, "\\") == 0 || strcmp(root, "/") == 0) return true;
  if ((root[0] == 'C' || root[0] == 'c') && root[1] == ':') {
    slash = root[2] == '\\' || root[2] == '/';
    return root[2] == '\0' || (slash && root[3] == '\0');
  }
  return false;
}

struct Mount {
  std::string type;
  std::string point;
};

// The mount that holds the current folder, from /proc/self/mountinfo (matched by
// device, else by the longest mount point that prefixes the folder).
Mount CurrentMount() {
  Mount best;
  struct stat st;
  char cwd[4096];
  if (stat(".", &st) != 0 || getcwd(cwd, sizeof cwd) == nullptr) return best;
  const ScopedStdioFile f(fopen("/proc/self/mountinfo", "re"));
  if (!f) return best;
  char line[4096];
  size_t bestLength = 0;
  bool byDevice = false;
  while (fgets(line, sizeof line, f.get()) != nullptr) {
    unsigned major = 0, minor = 0;
    char point[2048], type[256];
    const char* dash = strstr(line, " - ");
    if (dash == nullptr || sscanf(line, "%*s %*s %u:%u %*s %2047s", &major, &minor, point) != 3 ||
        sscanf(dash + 3, "%255s", type) != 1)
      continue;
    std::string p = point;
    bool sameDevice = major == ::major(st.st_dev) && minor == ::minor(st.st_dev);
    bool prefix = p == "/" || (strncmp(cwd, p.c_str(), p.size()) == 0 &&
                               (cwd[p.size()] == '/' || cwd[p.size()] == '\0'));
    if (!prefix) continue;
    if ((sameDevice && (!byDevice || p.size() >= bestLength)) ||
        (!byDevice && p.size() >= bestLength)) {
      best = {type, p};
      bestLength = p.size();
      byDevice = byDevice || sameDevice;
    }
  }
  return best;
}

bool IsNetworkType(const std::string& type) {
  static const char* const kinds[] = {
      "nfs",   "nfs4",       "cifs",        "smb3",      "smbfs",          "smb2",
      "ncpfs", "afs",        "ceph",        "glusterfs", "lustre",         "davfs",
      "9p",    "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.glusterfs", "fuse.davfs2"};
  for (const char* k : kinds)
    if (type == k) return true;
  return false;
}

// The label of the block device behind the current folder, from /dev/disk/by-label
// (names there escape bytes as \xNN); empty when the device has none.
std::string VolumeLabel() {
  struct stat here;
  if (stat(".", &here) != 0) return std::string();
  const ScopedFolderStream dir(opendir("/dev/disk/by-label"));
  if (!dir) return std::string();
  std::string label;
  while (struct dirent* e = readdir(dir.get())) {
    if (e->d_name[0] == '.') continue;
    std::string path = std::string("/dev/disk/by-label/") + e->d_name;
    struct stat dev;
    if (stat(path.c_str(), &dev) != 0 || !S_ISBLK(dev.st_mode) || dev.st_rdev != here.st_dev)
      continue;
    for (const char* p = e->d_name; *p != '\0'; ++p) {
      unsigned value = 0;
      if (p[0] == '\\' && p[1] == 'x' && sscanf(p + 2, "%2x", &value) == 1) {
        label.push_back(static_cast<char>(value));
        p += 3;
      } else {
        label.push_back(*p);
      }
    }
    break;
  }
  return label;
}

bool Copy(const std::string& text, LPSTR buffer, DWORD size) {
  if (buffer == nullptr) return true;
  if (text.size() + 1 > size) return posix::Fail(ERROR_BAD_LENGTH);
  memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

UINT GetDriveTypeA(LPCSTR lpRootPathName) {
  bool slash = true;
  if (!IsDriveC(lpRootPathName, slash)) return DRIVE_NO_ROOT_DIR;
  return IsNetworkType(CurrentMount().type) ? DRIVE_REMOTE : DRIVE_FIXED;
}

BOOL GetVolumeInformationA(LPCSTR lpRootPathName, LPSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                           LPDWORD lpFileSystemFlags, LPSTR lpFileSystemNameBuffer,
                           DWORD nFileSystemNameSize) {
  bool slash = true;
  if (!IsDriveC(lpRootPathName, slash)) return posix::Fail(ERROR_PATH_NOT_FOUND);
  if (!slash) return posix::Fail(ERROR_INVALID_NAME);
  struct statvfs vfs;
  if (statvfs(".", &vfs) != 0) return posix::Fail(posix::Win32ErrorFromErrno(errno));
  if (lpVolumeNameBuffer != nullptr && !Copy(VolumeLabel(), lpVolumeNameBuffer, nVolumeNameSize))
    return FALSE;
  if (lpFileSystemNameBuffer != nullptr) {
    std::string type = CurrentMount().type;
    for (char& c : type) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
    if (!Copy(type, lpFileSystemNameBuffer, nFileSystemNameSize)) return FALSE;
  }
  if (lpVolumeSerialNumber != nullptr)
    *lpVolumeSerialNumber = static_cast<DWORD>(vfs.f_fsid & 0xFFFFFFFFu);
  if (lpMaximumComponentLength != nullptr)
    *lpMaximumComponentLength = static_cast<DWORD>(vfs.f_namemax);
  // Names keep their case and are matched without it (by the layer); Unicode on disk.
  if (lpFileSystemFlags != nullptr) *lpFileSystemFlags = 0x00000002u | 0x00000004u;
  return TRUE;
}

BOOL GetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                       LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters) {
  bool slash = true;
  if (!IsDriveC(lpRootPathName, slash)) return posix::Fail(ERROR_PATH_NOT_FOUND);
  if (!slash) return posix::Fail(ERROR_INVALID_NAME);
  struct statvfs vfs;
  if (statvfs(".", &vfs) != 0) return posix::Fail(posix::Win32ErrorFromErrno(errno));
  unsigned long long unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  unsigned long long bytesPerSector =
      unit >= 512 && unit % 512 == 0 ? 512 : (unit == 0 ? 512 : unit);
  unsigned long long sectorsPerCluster = unit / bytesPerSector;
  if (sectorsPerCluster == 0) sectorsPerCluster = 1;
  unsigned long long total = static_cast<unsigned long long>(vfs.f_blocks);
  unsigned long long available = static_cast<unsigned long long>(vfs.f_bavail);
  // Cluster counts are 32-bit: larger volumes report larger clusters, so the byte
  // totals stay right; what still does not fit is capped.
  while (total > 0xFFFFFFFFull && sectorsPerCluster < 0x80000000ull) {
    sectorsPerCluster *= 2;
    total /= 2;
    available /= 2;
  }
  if (lpSectorsPerCluster != nullptr) *lpSectorsPerCluster = static_cast<DWORD>(sectorsPerCluster);
  if (lpBytesPerSector != nullptr) *lpBytesPerSector = static_cast<DWORD>(bytesPerSector);
  if (lpNumberOfFreeClusters != nullptr)
    *lpNumberOfFreeClusters =
        static_cast<DWORD>(available > 0xFFFFFFFFull ? 0xFFFFFFFFull : available);
  if (lpTotalNumberOfClusters != nullptr)
    *lpTotalNumberOfClusters = static_cast<DWORD>(total > 0xFFFFFFFFull ? 0xFFFFFFFFull : total);
  return TRUE;
}
