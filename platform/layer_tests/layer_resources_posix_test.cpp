// The resource loader over a file cut short by someone else while it is loaded (native
// only: Windows refuses to truncate a file mapped as an image). The lost pages must neither
// end the process nor be handed out as the resource.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/base/scoped_win32.h"
#include "platform/layer_tests/posix_test_path.h"
#include "platform/pe/pe_test_image.h"
#include "platform/win32.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScratchFolder;

const DWORD kFileChanged = 1006;  // ERROR_FILE_INVALID

TEST(LayerResourcesPosix, AnImageCutShortAfterLoadingFailsItsResourcesCleanly) {
  ScratchFolder scratch("res");
  const long page = sysconf(_SC_PAGESIZE);
  pe_test::ImageSpec spec = pe_test::SampleSpec();
  spec.sections[0].data.assign(4 * page, 0xCC);  // the resources lie well past the first page
  const std::vector<uint8_t> image = pe_test::BuildImage(spec);
  const std::string path = scratch / "stub.exe";
  testing_support::WriteFileBytes(path, std::string(image.begin(), image.end()));

  const ScopedModuleHandle module(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_NE(module.get(), nullptr);
  const HRSRC found = FindResourceExA(module.get(), MAKEINTRESOURCE(16), MAKEINTRESOURCE(1), 0);
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(truncate(NativeTestPath(path).c_str(), page), 0);
  SetLastError(0);
  EXPECT_EQ(LoadResource(module.get(), found), nullptr);
  EXPECT_EQ(GetLastError(), kFileChanged);

  // Loaded afresh, the shortened file is no image any more.
  SetLastError(0);
  EXPECT_EQ(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

}  // namespace
