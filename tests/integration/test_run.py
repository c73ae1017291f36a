"""The whole packing run, end to end, in the build under test: its status line byte for
byte, its exit code, what each outcome leaves on disk, and the archive inside the setup
program, read back with pefile and zipfile (independent of our own PE and zip code) and by
the stub itself under Wine.

The source tree of every test:
    scratch/a/                              root, three levels above the working directory
        misc/Mirekast/Dovrane/packing.xml   the packing list
        bin/x86/Release/...                 product files
        docs/...                            more product files
        bin/x86/Release_Inst/Mirekast.exe   the installer stub
        setup_pkg/output/                   where the setup program goes
        b/c/work/                           W, the working directory
        b/c/Main/, b/c/Main.zip             staging folder and archive (W\\..)
"""
import io
import os
import re
import shutil
import subprocess
import zipfile
import zlib

import pefile
import pytest

from conftest import BUILD, FIXTURES, SOURCE, exit_code, run

STUB_FIXTURE = FIXTURES / "stub_reloc.exe"
STUB_WITHOUT_RESOURCES = FIXTURES / "stub_nores.exe"

# The CRT's text-mode stdout of the win32 build adds its own "\r" before the format's "\n".
EOL = b"\r\r\n" if BUILD == "win32" else b"\r\n"


def line(text):
    """A status line as the build under test writes it: GBK text, then the line end."""
    return text.encode("gbk") + EOL


# The failure message on standard error, one line; the win32 build's text mode adds "\r".
ERR_EOL = b"\r\n" if BUILD == "win32" else b"\n"


def err_line(step, text):
    return ("Dovrane: %s: %s" % (step, text)).encode("gbk") + ERR_EOL


def assert_err(tree, step, start, end=""):
    """The failure message: one line for `step`, beginning and ending as given (the middle
    may hold an absolute path, which differs between the builds)."""
    want_start = ("Dovrane: %s: %s" % (step, start)).encode("gbk")
    want_end = end.encode("gbk") + ERR_EOL
    assert tree.err.startswith(want_start) and tree.err.endswith(want_end), tree.err
    assert tree.err.count(b"\n") == 1, tree.err


# "Dovrane: <step>: <what> <path>: ... (<code>)": every failure line names the path it is
# about (every path of the run holds a "\\") and ends in the Windows error code.
FAILURE_LINE = re.compile(rb"Dovrane: [a-z ]+: [^\r\n]*\\[^\r\n]* \(\d+\)"
                          + re.escape(ERR_EOL) + rb"\Z")


def assert_failure_line(err):
    assert FAILURE_LINE.match(err), err


COLLECT_FAILED = "-1 - 收集文件失败 -"
ZIP_FAILED = "-1 - 压缩文件失败"
EMBED_FAILED = "-1 - 嵌入压缩文件失败"
STAMP_FAILED = "-1 - 写入版本号失败"
OUTPUT_FOLDER_FAILED = " - 创建输出目录失败"
COPY_FAILED = "-1 - 拷贝Mirekast.exe安装文件失败"
SUCCEEDED = "0 - 打包成功"

LIST = (b'<?xml version="1.0" encoding="gb2312"?>\r\n'
        b"<Package>\r\n"
        b"  <FileList>\r\n"
        b'    <file name="Mirekast.dll" source="..\\..\\..\\bin\\x86\\Release\\" destdir="\\bin\\"/>\r\n'
        b'    <dir  name="plugins" source="..\\..\\..\\bin\\x86\\Release\\" destdir="\\bin\\"/>\r\n'
        b"  </FileList>\r\n"
        b"  <FileList>\r\n"
        b'    <file name="readme.txt" source="..\\..\\..\\docs\\" destdir="\\"/>\r\n'
        b"  </FileList>\r\n"
        b"</Package>\r\n")

# What LIST puts into the staging folder, and so into the archive: name -> bytes (None
# for a folder entry). Names as the archive holds them, with "\" separators.
LISTED_TREE = {
    "bin\\": None,
    "bin\\Mirekast.dll": b"MZ not really a dll\r\n",
    "bin\\plugins\\": None,
    "bin\\plugins\\p1.dll": b"plugin one",
    "bin\\plugins\\sub\\": None,
    "bin\\plugins\\sub\\p2.dll": b"plugin two" * 500,
    "readme.txt": b"Tarvolin\r\n",
}


class Tree:
    """The fixed source tree around the working directory W of one test."""

    run_as = ()  # a command that runs the run as another user, e.g. setpriv

    def __init__(self, scratch, packing_list=LIST, stub=STUB_FIXTURE):
        self.root = scratch / "a"
        self.work = self.root / "b" / "c" / "work"
        self.work.mkdir(parents=True)
        self.list = self.root / "misc" / "Mirekast" / "Dovrane" / "packing.xml"
        self.staging = self.root / "b" / "c" / "Main"
        self.archive = self.root / "b" / "c" / "Main.zip"
        self.stub = self.root / "bin" / "x86" / "Release_Inst" / "Mirekast.exe"
        self.output = self.root / "setup_pkg" / "output" / "Tarvolin-Setup.exe"
        release = self.root / "bin" / "x86" / "Release"
        self.write(release / "Mirekast.dll", LISTED_TREE["bin\\Mirekast.dll"])
        self.write(release / "unlisted.dll", b"not in the list")
        self.write(release / "plugins" / "p1.dll", LISTED_TREE["bin\\plugins\\p1.dll"])
        self.write(release / "plugins" / "sub" / "p2.dll", LISTED_TREE["bin\\plugins\\sub\\p2.dll"])
        self.write(release / "plugins" / ".cache", b"never staged")
        self.write(self.root / "docs" / "readme.txt", LISTED_TREE["readme.txt"])
        if packing_list is not None:
            self.write(self.list, packing_list)
        if stub is not None:
            self.stub.parent.mkdir(parents=True)
            shutil.copyfile(stub, self.stub)
        self.stub_before = self.stub.read_bytes() if stub is not None else None

    @staticmethod
    def write(path, data):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)

    def run(self, *args):
        """(stdout, exit code); what went to standard error is kept in self.err. A failure's
        line, whatever the case, names a path and ends in its Windows error code."""
        proc = run("app/Dovrane", args, cwd=self.work, prefix=self.run_as)
        self.err = proc.stderr
        code = exit_code(proc)
        if code != 0:
            assert_failure_line(self.err)
        return proc.stdout, code

    def snapshot(self):
        """Every file and folder below the root with its bytes: what a run changed."""
        seen = {}
        for folder, dirs, files in os.walk(self.root):
            for d in dirs:
                seen[os.path.relpath(os.path.join(folder, d), self.root) + "/"] = None
            for f in files:
                path = os.path.join(folder, f)
                with open(path, "rb") as stream:
                    seen[os.path.relpath(path, self.root)] = stream.read()
        return seen


def embedded_archive(path):
    """The bytes of resource ZIPRES 109 in language 2052, as pefile finds them."""
    pe = pefile.PE(str(path))
    try:
        if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
            return None
        for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if kind.name is None or str(kind.name) != "ZIPRES":
                continue
            for name in kind.directory.entries:
                if name.id != 109:
                    continue
                for lang in name.directory.entries:
                    if lang.id == 2052:
                        return pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
        return None
    finally:
        pe.close()


def archive_tree(data):
    """name -> bytes (None for folders) of a zip archive; names decoded from GBK."""
    tree = {}
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        assert archive.testzip() is None
        for info in archive.infolist():
            raw = info.filename.encode("cp437") if not info.flag_bits & 0x800 else info.filename.encode()
            name = raw.decode("gbk")
            folder = name.endswith("\\")
            assert bool(info.external_attr & 0x10) == folder, name
            tree[name] = None if folder else archive.read(info)
    return tree


# --- The packing list cannot be read: one exact line, nothing written --------------------

LIST_PATH = "..\\..\\..\\misc\\Mirekast\\Dovrane\\packing.xml"
INVALID_DATA = "The data is invalid. (13)"


@pytest.mark.parametrize("packing_list, reason", [
    (None, "cannot open %s: The system cannot find the path specified. (3)"),
    (b"", "cannot read %s: empty: " + INVALID_DATA),
    (b"<Package><FileList><file name=\"a\"></Package>",
     "cannot parse %s: Error reading end tag. (line 1, column 35): " + INVALID_DATA),
    (b'<?xml version="1.0"?>\r\n<!-- no element -->\r\n',
     "cannot use %s: no element: " + INVALID_DATA),
    (b"\xef\xbb\xbf", "cannot parse %s: Error document empty. (line 0, column 0): " + INVALID_DATA),
    ("folder", "cannot read %s: a folder: Access is denied. (5)"),
], ids=["missing", "empty", "malformed", "element-less", "bom-only", "a-folder"])
def test_an_unreadable_list_prints_the_bare_collect_line_and_writes_nothing(scratch, packing_list,
                                                                           reason):
    tree = Tree(scratch, packing_list=None if packing_list == "folder" else packing_list)
    if packing_list == "folder":
        tree.list.mkdir(parents=True)
    # Left by an earlier run: a list that cannot be read leaves it alone.
    tree.write(tree.staging / "stale.txt", b"earlier run")
    before = tree.snapshot()
    out, code = tree.run("2.3.0.1")
    assert out == line(COLLECT_FAILED)
    assert code == -1
    assert tree.err == err_line("packing list", reason % LIST_PATH)
    assert tree.snapshot() == before


def test_a_list_without_entries_fails_at_the_copy_with_an_empty_reason(scratch):
    tree = Tree(scratch, packing_list=b"<FileList><file name=\"readme.txt\" "
                                      b"source=\"..\\..\\..\\docs\\\" destdir=\"\\\"/></FileList>")
    out, code = tree.run()
    assert (out, code) == (line(COLLECT_FAILED), -1)
    assert tree.err == err_line("staging copy", "nothing to copy from %s: the list names no entry: "
                                % LIST_PATH + INVALID_DATA)
    assert not tree.staging.exists()
    assert tree.stub.read_bytes() == tree.stub_before


# --- The outcome table --------------------------------------------------------------------

def test_a_missing_source_names_itself_and_leaves_what_was_copied(scratch):
    missing = LIST.replace(b"</Package>", b'<FileList><file name="gone.txt" source="..\\..\\..\\docs\\" '
                                          b'destdir="\\doc\\"/></FileList></Package>')
    tree = Tree(scratch, packing_list=missing)
    out, code = tree.run()
    assert out == line(COLLECT_FAILED + "file not exist -[src] ..\\..\\..\\docs\\gone.txt "
                       "-[dst] ..\\Main\\doc\\gone.txt")
    assert code == -1
    assert tree.err == err_line("staging copy", "cannot find ..\\..\\..\\docs\\gone.txt: "
                                "The system cannot find the file specified. (2)")
    # Every other entry was copied; nothing went further.
    assert (tree.staging / "bin" / "plugins" / "sub" / "p2.dll").exists()
    assert (tree.staging / "readme.txt").exists()
    assert (tree.staging / "doc").is_dir()
    assert not tree.archive.exists()
    assert tree.stub.read_bytes() == tree.stub_before
    assert not tree.output.parent.exists()


def test_an_archive_that_cannot_be_written_stops_the_run(scratch):
    tree = Tree(scratch)
    tree.archive.mkdir(parents=True)  # a folder where the archive goes
    out, code = tree.run()
    assert (out, code) == (line(ZIP_FAILED), -1)
    assert_err(tree, "archive", "cannot create ", "\\Main.zip: Access is denied. (5)")
    assert (tree.staging / "readme.txt").exists()
    assert tree.stub.read_bytes() == tree.stub_before
    assert not tree.output.exists()


@pytest.mark.parametrize("stub, reason", [
    ("missing", "cannot open the file for an update: The system cannot find the path specified. (3)"),
    ("not-a-pe", "truncated DOS header: The file is not a valid Win32 application. (193)"),
], ids=["missing", "not-a-pe"])
def test_a_stub_that_cannot_take_the_archive_stops_the_run(scratch, stub, reason):
    tree = Tree(scratch, stub=None)
    if stub == "not-a-pe":
        tree.write(tree.stub, b"MZ but nothing more")
    before = tree.stub.read_bytes() if tree.stub.exists() else None
    out, code = tree.run()
    assert (out, code) == (line(EMBED_FAILED), -1)
    assert_err(tree, "embed", "cannot embed the archive in ",
               "\\bin\\x86\\Release_Inst\\Mirekast.exe: " + reason)
    assert tree.staging.is_dir() and tree.archive.is_file()
    assert (tree.stub.read_bytes() if tree.stub.exists() else None) == before
    assert not tree.output.exists()


@pytest.mark.parametrize("stub, version, reason", [
    (STUB_WITHOUT_RESOURCES, "2.3.0.1",
     "The specified image file did not contain a resource section. (1812)"),
    # The fixture's version strings hold 7 characters.
    (STUB_FIXTURE, "2.3.0.15", "the version text does not fit its slot of 7 characters: "
     "The data area passed to a system call is too small. (122)"),
    (STUB_FIXTURE, "2.3.\u00e9", "the version text is not ASCII: The parameter is incorrect. (87)"),
], ids=["no-resources", "too-long", "not-ascii"])
def test_a_version_that_cannot_be_stamped_stops_the_run(scratch, stub, version, reason):
    tree = Tree(scratch, stub=stub)
    out, code = tree.run(version)
    assert (out, code) == (line(STAMP_FAILED), -1)
    # The text as the build's command line hands it over (UTF-8 natively, 936 under Wine).
    assert_err(tree, "stamp", "cannot stamp version ", "\\Mirekast.exe: " + reason)
    # The archive went in; the stub is not copied out.
    assert archive_tree(embedded_archive(tree.stub)) == LISTED_TREE
    assert tree.staging.is_dir() and tree.archive.is_file()
    assert not tree.output.exists()


def test_an_output_folder_that_cannot_be_created_prints_the_system_error(scratch):
    tree = Tree(scratch)
    tree.write(tree.root / "setup_pkg", b"a file in the way")
    out, code = tree.run()
    # ERROR_PATH_NOT_FOUND: the folder's parent is a file.
    assert (out, code) == (line("3" + OUTPUT_FOLDER_FAILED), -1)
    assert tree.err == err_line("output folder", "cannot create ..\\..\\..\\setup_pkg\\output\\: "
                                "The system cannot find the path specified. (3)")
    assert embedded_archive(tree.stub) is not None
    assert tree.staging.is_dir() and tree.archive.is_file()


def test_an_output_file_that_cannot_be_replaced_stops_the_run(scratch):
    tree = Tree(scratch)
    # A folder of that name (a read-only file is not enough where the tests run as root).
    tree.write(tree.output / "keep.txt", b"in the way")
    out, code = tree.run()
    assert (out, code) == (line(COPY_FAILED), -1)
    assert tree.err == err_line("output copy", "cannot copy ..\\..\\..\\bin\\x86\\Release_Inst\\"
                                "Mirekast.exe to ..\\..\\..\\setup_pkg\\output\\Tarvolin-Setup.exe: "
                                "Access is denied. (5)")
    assert (tree.output / "keep.txt").read_bytes() == b"in the way"
    assert embedded_archive(tree.stub) is not None
    assert tree.staging.is_dir() and tree.archive.is_file()


def test_success_leaves_only_the_updated_stub_and_its_copy(scratch):
    tree = Tree(scratch)
    tree.write(tree.output, b"replaced")
    before = tree.snapshot()
    out, code = tree.run()
    assert (out, code) == (line(SUCCEEDED), 0)
    assert tree.err == b""
    assert not tree.staging.exists()
    assert not tree.archive.exists()
    assert tree.output.read_bytes() == tree.stub.read_bytes() != tree.stub_before
    after = tree.snapshot()
    changed = {k for k in set(before) | set(after) if before.get(k, 0) != after.get(k, 0)}
    assert changed == {"bin/x86/Release_Inst/Mirekast.exe", "setup_pkg/output/Tarvolin-Setup.exe"}


# --- What the setup program holds ---------------------------------------------------------

def test_the_setup_program_holds_exactly_the_listed_tree(scratch):
    tree = Tree(scratch)
    out, code = tree.run()
    assert (out, code) == (line(SUCCEEDED), 0)
    assert tree.err == b""
    data = embedded_archive(tree.output)
    assert archive_tree(data) == LISTED_TREE
    # The stub itself, under the real loader, finds the same bytes.
    report = subprocess.run([str(SOURCE / "scripts" / "wine-run"), str(tree.output)],
                            capture_output=True, timeout=300).stdout.decode("ascii", "replace")
    assert "zipres size=%d crc=%08x" % (len(data), zlib.crc32(data)) in report


def test_what_an_earlier_run_left_is_not_packed(scratch):
    tree = Tree(scratch)
    tree.write(tree.staging / "bin" / "stale.dll", b"from an earlier run")
    tree.write(tree.staging / "readme.txt", b"old text")
    tree.write(tree.archive, b"not even a zip")
    # Read-only, as version-control checkouts leave files: staged read-only too.
    os.chmod(tree.staging / "bin" / "stale.dll", 0o444)
    os.chmod(tree.root / "docs" / "readme.txt", 0o444)
    out, code = tree.run()
    assert (out, code) == (line(SUCCEEDED), 0)
    assert tree.err == b""
    assert archive_tree(embedded_archive(tree.output)) == LISTED_TREE
    assert not tree.staging.exists() and not tree.archive.exists()


def test_a_utf8_list_is_packed_under_ansi_names(scratch):
    utf8 = ('<?xml version="1.0" encoding="UTF-8"?>\r\n<Package><FileList>'
            '<file name="说明.txt" source="..\\..\\..\\docs\\" destdir="\\文档\\"/>'
            "</FileList></Package>").encode("utf-8")
    tree = Tree(scratch, packing_list=utf8)
    (tree.root / "docs" / "说明.txt").write_bytes(b"notes")
    out, code = tree.run()
    assert (out, code) == (line(SUCCEEDED), 0)
    assert tree.err == b""
    assert archive_tree(embedded_archive(tree.output)) == {"文档\\": None, "文档\\说明.txt": b"notes"}


def test_a_utf8_name_the_code_page_lacks_fails_like_a_missing_file(scratch):
    utf8 = ('\ufeff<Package><FileList><file name="o\u030b-\u0151.txt" source="..\\..\\..\\docs\\" '
            'destdir="\\"/></FileList></Package>').encode("utf-8")
    tree = Tree(scratch, packing_list=utf8)
    out, code = tree.run()
    assert code == -1
    assert out.startswith((COLLECT_FAILED + "file not exist -[src] ..\\..\\..\\docs\\").encode("gbk"))
    assert out.endswith(EOL)
    assert_err(tree, "staging copy", "cannot find ..\\..\\..\\docs\\",
               ".txt: a name the code page (936) cannot hold: No mapping for the Unicode character "
               "exists in the target multi-byte code page. (1113)")
    assert not tree.archive.exists()


def test_a_staged_dot_file_is_left_out_and_keeps_the_staging_folder(scratch):
    dotted = LIST.replace(b"</Package>", b'<FileList><file name=".cache" '
                                         b'source="..\\..\\..\\bin\\x86\\Release\\plugins\\" '
                                         b'destdir="\\"/></FileList></Package>')
    tree = Tree(scratch, packing_list=dotted)
    out, code = tree.run()
    assert (out, code) == (line(SUCCEEDED), 0)
    assert tree.err == b""
    assert archive_tree(embedded_archive(tree.output)) == LISTED_TREE
    assert sorted(p.name for p in tree.staging.iterdir()) == [".cache"]
    # The next run copies the dot file over the one left behind, and succeeds again.
    assert tree.run() == (line(SUCCEEDED), 0)
    assert tree.err == b""
    assert archive_tree(embedded_archive(tree.output)) == LISTED_TREE


# --- The version argument ------------------------------------------------------------------

def fixed_version(path):
    pe = pefile.PE(str(path))
    try:
        fixed = pe.VS_FIXEDFILEINFO[0]
        return fixed.FileVersionMS, fixed.FileVersionLS
    finally:
        pe.close()


@pytest.mark.parametrize("args, version", [
    ((), (0x00010001, 0x00000001)),                        # the stub's own 1.1.0.1
    (("2.3.0.1", "9.9.9.9", "x"), (0x00020003, 0x00000001)),  # only the first counts
])
def test_only_the_first_argument_is_stamped(scratch, args, version):
    tree = Tree(scratch)
    out, code = tree.run(*args)
    assert (out, code) == (line(SUCCEEDED), 0)
    assert tree.err == b""
    assert fixed_version(tree.output) == version


# --- A working directory too deep for the absolute paths ------------------------------------

def test_a_working_directory_too_deep_fails_cleanly(scratch):
    """The list, the staging folder and the archive are reached by relative paths; the
    absolute paths of the archive and the stub no longer fit in 260 bytes."""
    tree = Tree(scratch)
    # About 240 characters in its Windows form ("C:" or "Z:" before the POSIX path).
    level = (240 - len(str(tree.root)) - 2) // 3 - 1
    assert level > 0
    deep = tree.root.joinpath("x" * level, "y" * level, "z" * level)
    deep.mkdir(parents=True)
    proc = run("app/Dovrane", [], cwd=deep)
    assert (proc.stdout, exit_code(proc)) == (line(EMBED_FAILED), -1)
    assert proc.stderr == err_line(
        "embed", "the working directory is too long for the absolute paths of "
        "..\\..\\..\\bin\\x86\\Release_Inst\\Mirekast.exe: The filename or extension is too long. (206)")
    assert tree.stub.read_bytes() == tree.stub_before
    assert not tree.output.exists()
