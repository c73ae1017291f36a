// GetFileVersionInfoSizeA and GetFileVersionInfoA: the version resource of a PE file,
// read with platform/pe. See win32_version.h for what they promise.

#include <cstring>
#include <string>
#include <vector>

#include "platform/pe/pe_image.h"
#include "platform/pe/resource_tree.h"
#include "platform/posix/layer_errors.h"
#include "platform/posix/native_path.h"
#include "platform/posix/version_strings_posix.h"
#include "platform/posix/win32_kernel.h"
#include "platform/posix/win32_version.h"
#include "platform/source_file.h"

namespace {

const uint16_t kVersionType = 16;  // RT_VERSION
const uint16_t kVersionName = 1;   // VS_VERSION_INFO

// The loader's order for a neutral request, with the layer's user language zh-CN.
uint16_t PickLanguage(const std::vector<uint16_t>& languages) {
  static const uint16_t kPreferred[] = {0x0000, 0x0804, 0x0004, 0x0409, 0x0009};
  for (uint16_t wanted : kPreferred) {
    for (uint16_t present : languages) {
      if (present == wanted) return present;
    }
  }
  return languages.front();
}

// The version resource's bytes; false with the last error set.
bool ReadVersionResource(LPCSTR path, std::vector<uint8_t>& resource) {
  if (!path) return posix::Fail(ERROR_INVALID_PARAMETER);
  // Held, not copied: a stub carrying a large archive is mapped just to find its version
  // block, and a stub cut short meanwhile reads as changed instead of faulting.
  SourceFile file;
  if (!file.Open(path, false)) return false;
  pe::Image image;
  pe::ResourceTree tree;
  std::string error;
  if (!pe::ParseImage(file.data(), file.size(), image, error) ||
      !pe::ReadResourceTree(image, file.data(), file.size(), nullptr, tree, error)) {
    return posix::Fail(ERROR_RESOURCE_DATA_NOT_FOUND);
  }
  const pe::ResourceId type = pe::ResourceId::Number(kVersionType);
  const pe::ResourceId name = pe::ResourceId::Number(kVersionName);
  const std::vector<uint16_t> languages = tree.Languages(type, name);
  if (languages.empty()) return posix::Fail(ERROR_RESOURCE_DATA_NOT_FOUND);
  const pe::ResourceLeaf* leaf = tree.Find(type, name, PickLanguage(languages));
  if (!leaf || leaf->data.empty()) return posix::Fail(ERROR_RESOURCE_DATA_NOT_FOUND);
  resource = leaf->data.ToVector();  // the leaf borrows the mapping, which goes away
  return file.StillIntact();
}

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle) *lpdwHandle = 0;
  std::vector<uint8_t> resource;
  if (!ReadVersionResource(lptstrFilename, resource)) return 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(resource.size());
}

BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD /*dwHandle*/, DWORD dwLen, LPVOID lpData) {
  if (!lpData || dwLen == 0) return posix::Fail(ERROR_INVALID_PARAMETER);
  std::vector<uint8_t> resource;
  if (!ReadVersionResource(lptstrFilename, resource)) return FALSE;
  posix::ForgetVersionStrings(lpData, dwLen);
  // A short buffer gets the block's first bytes, as on Windows.
  const size_t copied = resource.size() < dwLen ? resource.size() : dwLen;
  memcpy(lpData, resource.data(), copied);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
