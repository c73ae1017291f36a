// The resources of an image file loaded as data (LoadLibraryExA and the resource lookup),
// and GetFileVersionInfoSizeA / GetFileVersionInfoA over them, read with platform/pe. See
// win32_version.h for what they promise.

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/base/scoped_win32.h"
#include "platform/pe/pe_image.h"
#include "platform/pe/resource_tree.h"
#include "platform/posix/internal/version_strings.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"
#include "platform/posix/win32_version.h"

namespace {

const uint16_t kVersionType = 16;        // RT_VERSION
const uint16_t kVersionName = 1;         // VS_VERSION_INFO
const DWORD kFileChangedUnderUs = 1006;  // ERROR_FILE_INVALID

// A file loaded as data. Held, not copied: a stub carrying a large archive is mapped just to
// find its version block; a leaf's bytes are copied out when it is loaded.
struct DataModule {
  posix::FileImage file;  // declared before the tree, whose leaves borrow its bytes
  pe::Image image;
  pe::ResourceTree tree;
  std::map<const pe::ResourceLeaf*, std::vector<uint8_t>> loaded;
};

// Modules handed out and not yet freed: anything else passed in is refused, not followed.
std::mutex modulesLock;
std::set<DataModule*> modules;

DataModule* Lookup(HMODULE module) {
  std::lock_guard<std::mutex> hold(modulesLock);
  auto it = modules.find(static_cast<DataModule*>(module));
  return it == modules.end() ? nullptr : *it;
}

// A type or name argument: MAKEINTRESOURCE or "#123". False for anything else.
bool ToNumber(LPCSTR value, uint16_t& number) {
  if (!value) return false;
  if (IS_INTRESOURCE(value)) {
    number = static_cast<uint16_t>(reinterpret_cast<ULONG_PTR>(value));
    return true;
  }
  if (value[0] != '#' || value[1] == '\0') return false;
  unsigned long n = 0;
  for (const char* p = value + 1; *p; ++p) {
    if (*p < '0' || *p > '9' || n > 0xFFFF) return false;
    n = n * 10 + static_cast<unsigned long>(*p - '0');
  }
  if (n > 0xFFFF) return false;
  number = static_cast<uint16_t>(n);
  return true;
}

// The languages of (type, name), or null with the last error set.
const pe::NameDirectory* FindName(const DataModule& module, LPCSTR lpType, LPCSTR lpName) {
  // An image without any resource says so before any type is looked for.
  if (module.tree.empty()) {
    posix::Fail(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  uint16_t type = 0, name = 0;
  auto types = ToNumber(lpType, type) ? module.tree.types.find(pe::ResourceId::Number(type))
                                      : module.tree.types.end();
  if (types == module.tree.types.end()) {
    posix::Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  auto names = ToNumber(lpName, name) ? types->second.names.find(pe::ResourceId::Number(name))
                                      : types->second.names.end();
  if (names == types->second.names.end() || names->second.languages.empty()) {
    posix::Fail(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return &names->second;
}

// The loader's order for a neutral request under the layer's UI language zh-CN. English
// without a sublanguage (0x0009) and the "default" neutral languages (0x0400, 0x0800) are
// not asked for: the loader takes them like any other language.
uint16_t PickLanguage(const std::vector<uint16_t>& languages) {
  static const uint16_t kPreferred[] = {0x0000, 0x0804, 0x0004, 0x0409};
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
  const ScopedModuleHandle hold(LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!hold.get()) {
    if (GetLastError() == ERROR_BAD_EXE_FORMAT) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  const HRSRC found =
      FindResourceExA(hold.get(), MAKEINTRESOURCE(kVersionType), MAKEINTRESOURCE(kVersionName), 0);
  if (!found) return posix::Fail(ERROR_RESOURCE_DATA_NOT_FOUND);
  const DWORD size = SizeofResource(hold.get(), found);
  const void* bytes = LockResource(LoadResource(hold.get(), found));
  if (!bytes) return false;
  if (size == 0) return posix::Fail(ERROR_RESOURCE_DATA_NOT_FOUND);
  const uint8_t* first = static_cast<const uint8_t*>(bytes);
  resource.assign(first, first + size);
  return true;
}

}  // namespace

HMODULE LoadLibraryExA(LPCSTR lpLibFileName, HANDLE /*hFile*/, DWORD dwFlags) {
  const DWORD asData = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;
  if (!lpLibFileName || (dwFlags & asData) == 0 || (dwFlags & ~asData) != 0) {
    posix::Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto module = std::make_unique<DataModule>();
  if (!module->file.Open(lpLibFileName, false)) return nullptr;
  std::string error;
  const uint8_t* data = module->file.data();
  const size_t size = static_cast<size_t>(module->file.size());
  if (!pe::ParseImage(data, size, module->image, error) ||
      !pe::ReadResourceTree(module->image, data, size, nullptr, module->tree, error) ||
      !module->file.StillIntact()) {
    posix::Fail(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(modulesLock);
  modules.insert(module.get());
  return module.release();
}

BOOL FreeLibrary(HMODULE hLibModule) {
  std::unique_ptr<DataModule> module;
  {
    std::lock_guard<std::mutex> hold(modulesLock);
    auto it = modules.find(static_cast<DataModule*>(hLibModule));
    if (it == modules.end()) return posix::Fail(ERROR_INVALID_HANDLE);
    module.reset(*it);
    modules.erase(it);
  }
  return TRUE;
}

HRSRC FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage) {
  const DataModule* module = Lookup(hModule);
  if (!module) {
    posix::Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const pe::NameDirectory* name = FindName(*module, lpType, lpName);
  if (!name) return nullptr;
  uint16_t language = wLanguage;
  if (wLanguage == 0) {
    std::vector<uint16_t> languages;
    for (const auto& leaf : name->languages) languages.push_back(leaf.first);
    language = PickLanguage(languages);
  }
  auto leaf = name->languages.find(language);
  if (leaf == name->languages.end()) {
    posix::Fail(ERROR_RESOURCE_LANG_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HRSRC>(const_cast<pe::ResourceLeaf*>(&leaf->second));
}

BOOL EnumResourceLanguagesA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName,
                            ENUMRESLANGPROCA lpEnumFunc, LONG_PTR lParam) {
  const DataModule* module = Lookup(hModule);
  if (!module) return posix::Fail(ERROR_INVALID_HANDLE);
  if (!lpEnumFunc) return posix::Fail(ERROR_INVALID_PARAMETER);
  const pe::NameDirectory* name = FindName(*module, lpType, lpName);
  if (!name) return FALSE;
  for (const auto& leaf : name->languages) {
    if (!lpEnumFunc(hModule, lpType, lpName, leaf.first, lParam)) return FALSE;
  }
  return TRUE;
}

DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  if (!Lookup(hModule) || !hResInfo) return posix::Fail(ERROR_INVALID_HANDLE);
  return static_cast<DWORD>(reinterpret_cast<const pe::ResourceLeaf*>(hResInfo)->data.size());
}

HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo) {
  DataModule* module = Lookup(hModule);
  if (!module || !hResInfo) {
    posix::Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const pe::ResourceLeaf* leaf = reinterpret_cast<const pe::ResourceLeaf*>(hResInfo);
  std::lock_guard<std::mutex> hold(modulesLock);
  auto it = module->loaded.find(leaf);
  if (it == module->loaded.end()) {
    // An empty vector's data() may be null, and a loaded resource never is: room for one
    // byte at least, kept when the size comes down to the resource's.
    const size_t size = leaf->data.size();
    std::vector<uint8_t> bytes(size > 0 ? size : 1);
    if (size > 0) memcpy(bytes.data(), leaf->data.data(), size);
    bytes.resize(size);
    // Read from the mapping: a file cut short meanwhile gave zeros, not its bytes.
    if (!module->file.StillIntact()) {
      posix::Fail(kFileChangedUnderUs);
      return nullptr;
    }
    it = module->loaded.emplace(leaf, std::move(bytes)).first;
  }
  return it->second.data();
}

LPVOID LockResource(HGLOBAL hResData) { return hResData; }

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
