"""Deep and wide trees through the whole packing run: 60,000 files in one folder and nesting
to the path limit are archived and removed; a tree of 100,000 files is refused by the archiver
with the compress failure line, and the next run still removes it. Native build only: the
point is our own walks, and Wine would spend minutes on the file counts alone.

Also the source tree shared by the reliability and fault tests (Tree), and their status
lines as GBK bytes."""
import io
import os
import shutil
import zipfile

import pefile
import pytest

from conftest import BUILD, FIXTURES, exit_code, run

STUB_FIXTURE = FIXTURES / "stub_reloc.exe"
# The CRT's text-mode stdout of the win32 build adds its own "\r" before the format's "\n".
EOL = b"\r\r\n" if BUILD == "win32" else b"\r\n"

COLLECT_FAILED = "-1 - 收集文件失败 -".encode("gbk")
ZIP_FAILED = "-1 - 压缩文件失败".encode("gbk") + EOL
EMBED_FAILED = "-1 - 嵌入压缩文件失败".encode("gbk") + EOL
COPY_FAILED = "-1 - 拷贝Mirekast.exe安装文件失败".encode("gbk") + EOL
SUCCEEDED = "0 - 打包成功".encode("gbk") + EOL

native_only = pytest.mark.skipif(BUILD != "native", reason="native build only: big trees under Wine take minutes")


class Tree:
    """The fixed source tree around the working directory, below `root`:
        misc/Mirekast/Dovrane/packing.xml   the packing list
        payload/                            product files (sources of the list)
        bin/x86/Release_Inst/Mirekast.exe   the installer stub
        setup_pkg/output/                   where the setup program goes
        b/c/work/                           the working directory; b/c/Main and b/c/Main.zip
    Entries are (element, name, destdir); sources are payload/."""

    def __init__(self, root, entries=(("file", "readme.txt", "\\"),), stub=STUB_FIXTURE, work=True):
        self.root = root
        self.payload = root / "payload"
        self.list = root / "misc" / "Mirekast" / "Dovrane" / "packing.xml"
        self.stub = root / "bin" / "x86" / "Release_Inst" / "Mirekast.exe"
        self.output_folder = root / "setup_pkg" / "output"
        self.output = self.output_folder / "Tarvolin-Setup.exe"
        self.work = root / "b" / "c" / "work"
        self.staging = root / "b" / "c" / "Main"
        self.archive = root / "b" / "c" / "Main.zip"
        self.payload.mkdir(parents=True, exist_ok=True)
        (self.payload / "readme.txt").write_bytes(b"Tarvolin\r\n")
        self.write_list(entries)
        self.stub.parent.mkdir(parents=True, exist_ok=True)
        if stub is not None:
            shutil.copyfile(stub, self.stub)
        if work:
            self.work.mkdir(parents=True, exist_ok=True)

    def write_list(self, entries, source="..\\..\\..\\payload\\"):
        self.list.parent.mkdir(parents=True, exist_ok=True)
        items = "".join('<%s name="%s" source="%s" destdir="%s"/>' % (kind, name, source, dest)
                        for kind, name, dest in entries)
        self.list.write_bytes(('<?xml version="1.0" encoding="gb2312"?>\r\n<Package><FileList>%s'
                               "</FileList></Package>\r\n" % items).encode("gbk"))

    def run(self, *args, **kw):
        return run("app/Dovrane", args, cwd=self.work, **kw)


def embedded_archive(path):
    """The archive inside a setup program (resource ZIPRES 109 2052), read by pefile."""
    pe = pefile.PE(str(path))
    try:
        for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if t.name is not None and str(t.name) == "ZIPRES":
                for n in t.directory.entries:
                    if n.id == 109:
                        for lang in n.directory.entries:
                            if lang.id == 2052:
                                d = lang.data.struct
                                return zipfile.ZipFile(io.BytesIO(pe.get_data(d.OffsetToData, d.Size)))
    finally:
        pe.close()
    raise AssertionError("no ZIPRES 109 2052 in %s" % path)


def make_files(folder, count, per_folder=None):
    """count small files below folder (in subfolders of per_folder files when given)."""
    folder.mkdir(parents=True, exist_ok=True)
    for i in range(count):
        sub = folder if per_folder is None else folder / ("g%03d" % (i // per_folder))
        if per_folder is not None and i % per_folder == 0:
            sub.mkdir()
        with open(sub / ("f%06d.txt" % i), "wb") as f:
            f.write(b"%d\n" % i)


def windows_length(path):
    """Length of the full Windows path the layer hands out for a native path ("C:" + path)."""
    return len("C:" + str(path))


@native_only
def test_sixty_thousand_files_in_one_folder_are_archived_and_removed(scratch):
    tree = Tree(scratch / "a", entries=(("dir", "wide", "\\"),))
    make_files(tree.payload / "wide", 60000)
    proc = tree.run("2.3.0.1", timeout=900)
    assert proc.stdout == SUCCEEDED
    assert exit_code(proc) == 0
    assert not tree.staging.exists() and not tree.archive.exists()
    with embedded_archive(tree.output) as z:
        names = z.namelist()
        assert len(names) == 60001
        assert names[0] == "wide\\"
        assert z.read("wide\\f059999.txt") == b"59999\n"
        assert z.testzip() is None


def deep_folders(tree):
    """Folders "d" of one character below the payload's "deep", as many as leave room in the
    staging folder's MAX_PATH - 1 characters for a file "f.txt" at the bottom. Returns the
    deepest folder, the length of the staging path of "deep" and the number of levels."""
    base = windows_length(tree.staging / "deep")
    levels = (259 - base - len("\\f.txt")) // 2
    folder = tree.payload / "deep"
    for _ in range(levels):
        folder = folder / "d"
    folder.mkdir(parents=True)
    return folder, base, levels


@native_only
def test_nesting_to_the_path_limit_is_archived_and_removed(scratch):
    tree = Tree(scratch / "a", entries=(("dir", "deep", "\\"),))
    # The longest path the run forms is the deepest file's full path in the staging folder:
    # make it exactly MAX_PATH - 1 (259) characters, with folders of one character.
    folder, base, levels = deep_folders(tree)
    name = "f" * (259 - base - 2 * levels - 1 - 4) + ".txt"
    (folder / name).write_bytes(b"deepest\n")
    deepest = "deep\\" + "d\\" * levels + name
    assert windows_length(tree.staging) + 1 + len(deepest) == 259
    assert levels >= 30, "the build folder is too deep for a deep tree"

    proc = tree.run(timeout=300)
    assert proc.stdout == SUCCEEDED
    assert not tree.staging.exists() and not tree.archive.exists()
    with embedded_archive(tree.output) as z:
        assert z.read(deepest) == b"deepest\n"
        assert len(z.namelist()) == levels + 2  # deep\, every d\, the file


@native_only
def test_a_tree_past_the_path_limit_is_refused_not_cut(scratch):
    """One character more and the deepest file's full path no longer fits the system's
    260-byte buffers: the staging copy, which copies to the full paths of its
    destinations, refuses it, rather than leave that file out of the setup program."""
    tree = Tree(scratch / "a", entries=(("dir", "deep", "\\"),))
    folder, base, levels = deep_folders(tree)
    (folder / ("f" * (260 - base - 2 * levels - 1 - 4) + ".txt")).write_bytes(b"too deep\n")
    stub = tree.stub.read_bytes()
    proc = tree.run(timeout=300)
    assert proc.stdout.startswith(COLLECT_FAILED + b"copy folder failure -[src] ")
    assert proc.stdout.endswith(b" -[dst] ..\\Main\\deep" + EOL)
    assert exit_code(proc) == -1
    assert b"(206)" in proc.stderr
    assert not tree.archive.exists()
    assert tree.stub.read_bytes() == stub
    assert not tree.output.exists()


@native_only
def test_a_hundred_thousand_files_are_refused_and_still_removed(scratch):
    tree = Tree(scratch / "a", entries=(("dir", "huge", "\\"),))
    make_files(tree.payload / "huge", 100000, per_folder=10000)
    stub = tree.stub.read_bytes()
    proc = tree.run("2.3.0.1", timeout=900)
    assert proc.stdout == ZIP_FAILED
    assert exit_code(proc) == -1
    assert tree.stub.read_bytes() == stub
    assert not tree.output.exists()
    assert not tree.archive.exists(), "a refused archive is not left behind"
    # The staging folder stays after a failed archive step; the next run clears it first.
    assert sum(len(files) for _, _, files in os.walk(tree.staging)) == 100000
    tree.write_list((("file", "readme.txt", "\\"),))
    proc = tree.run(timeout=900)
    assert proc.stdout == SUCCEEDED
    assert not tree.staging.exists() and not tree.archive.exists()
    with embedded_archive(tree.output) as z:
        assert z.namelist() == ["readme.txt"]
