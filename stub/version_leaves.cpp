#include "stub/version_leaves.h"

#include <utility>

#include "platform/base/scoped_win32.h"
#include "platform/services/held_files.h"
#include "platform/win32.h"

namespace {

const WORD kVersionName = 1;

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR context) {
  reinterpret_cast<std::vector<WORD>*>(context)->push_back(language);
  return TRUE;
}

}  // namespace

bool ReadVersionLeaves(const char* target, std::vector<VersionLeaf>& leaves) {
  leaves.clear();
  if (!target) return false;
  // Released on every way out, before anyone updates the file it maps. A scanner's moment
  // on the stub is waited out.
  ScopedModuleHandle module;
  held_files::TryWhileHeld(held_files::Use::kOpen, target, [&] {
    module.reset(LoadLibraryExA(target, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    return module.valid();
  });
  if (!module.get()) return false;
  std::vector<WORD> languages;
  // No version resource at all is an answer, not a failure: the enumeration then fails
  // with "no resources", "type not found" or "name not found".
  if (!EnumResourceLanguagesA(module.get(), RT_VERSION, MAKEINTRESOURCE(kVersionName),
                              CollectLanguage, reinterpret_cast<LONG_PTR>(&languages))) {
    const DWORD error = GetLastError();
    return error == ERROR_RESOURCE_DATA_NOT_FOUND || error == ERROR_RESOURCE_TYPE_NOT_FOUND ||
           error == ERROR_RESOURCE_NAME_NOT_FOUND;
  }
  for (WORD language : languages) {
    const HRSRC found =
        FindResourceExA(module.get(), RT_VERSION, MAKEINTRESOURCE(kVersionName), language);
    if (!found) return false;
    const DWORD size = SizeofResource(module.get(), found);
    const HGLOBAL loaded = LoadResource(module.get(), found);
    const BYTE* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (!bytes) return false;
    VersionLeaf leaf;
    leaf.language = language;
    leaf.bytes.assign(bytes, bytes + size);
    leaves.push_back(std::move(leaf));
  }
  return true;
}
