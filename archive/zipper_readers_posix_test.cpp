// Archives of files deflated in pieces, read by readers that are not ours: Info-ZIP's
// unzip -t, Python's zipfile (every entry compared with its file) and 7-Zip's test. The
// win32 build writes the same bytes (zipper_pieces_test checks them against one thread).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive/zipper.h"
#include "archive/zipper_test_util.h"
#include "platform/layer_tests/posix_test_path.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScratchFolder;

int ExitCode(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ZipperReadersTest, PiecesReadBackWithOtherReaders) {
  ScratchFolder scratch("zreaders");
  zipper_test::PieceTree(scratch / "Main");
  {
    const zipper_test::WorkerCount workers(6);
    ASSERT_TRUE(CZipper::ZipFolderContents((scratch / "Main").c_str(), false));
  }
  const std::string archive = NativeTestPath(scratch.full() + "\\Main.zip");
  const std::string folder = NativeTestPath(scratch.full() + "\\Main");

  EXPECT_EQ(ExitCode("unzip -tqq '" + archive + "'"), 0);
  EXPECT_EQ(ExitCode("7z t '" + archive + "'"), 0);
  const std::string check =
      "import sys, zipfile, pathlib\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "names = [i.filename for i in z.infolist()]\n"
      "files = sorted(p.name for p in pathlib.Path(sys.argv[2]).iterdir())\n"
      "assert sorted(names) == files, (names, files)\n"
      "for n in names:\n"
      "    assert z.read(n) == (pathlib.Path(sys.argv[2]) / n).read_bytes(), n\n";
  const std::string script = NativeTestPath(scratch.full() + "\\check.py");
  testing_support::WriteFileBytes(scratch / "check.py", check);
  EXPECT_EQ(ExitCode("/usr/bin/python3 '" + script + "' '" + archive + "' '" + folder + "'"), 0);
}

}  // namespace
