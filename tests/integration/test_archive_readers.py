"""Archives written by the archiver, read by readers that are not ours: Python's zipfile,
Info-ZIP's unzip -t and zipinfo -v, and 7-Zip's test."""
import os
import random
import subprocess
import time
import zipfile
import zlib

import pytest

from conftest import exit_code, run

# "淺" is a GBK character whose trail byte is "\" (0x5C): the walk must not split there.
SHALLOW = "淺水"
FILES = {
    "top.txt": b"top level text\r\n",
    "a/b/c.txt": b"hello",
    "bin/noise.bin": random.Random(1).randbytes(700 * 1024),
    "bin/zeros.bin": bytes(300 * 1024),
    "zero.bin": b"",
    "lib.old/x.dll": random.Random(2).randbytes(5000),
    SHALLOW + "/说明.txt": "说明".encode("utf-8"),
}
FOLDERS = ["a", "a/b", "bin", "lib.old", "empty", "empty/deeper", SHALLOW]
LEFT_OUT = [".hidden", ".git/config", "a/.cache/x.txt"]
# 2022-03-04 05:06:08 local time: even seconds survive the MS-DOS time's 2-second steps.
WHEN = time.mktime((2022, 3, 4, 5, 6, 8, 0, 0, -1))


def entry_name(relative, folder=False):
    """The stored name: GBK bytes with "\\" separators."""
    return relative.replace("/", "\\").encode("gbk") + (b"\\" if folder else b"")


def make_tree(root):
    for relative in FOLDERS:
        (root / relative).mkdir(parents=True, exist_ok=True)
    for relative, data in FILES.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        os.utime(path, (WHEN, WHEN))
    for relative in LEFT_OUT:
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"left out")


def stored_name(info):
    # zipfile decodes names without the UTF-8 flag as code page 437.
    return info.orig_filename.encode("cp437")


@pytest.fixture
def archive(scratch):
    make_tree(scratch / "Main")
    proc = run("tools/ziptool", ["contents", "Main"], cwd=scratch)
    assert exit_code(proc) == 0, proc.stdout + proc.stderr
    return scratch / "Main.zip"


def test_zipfile_sees_the_layout(archive):
    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
        names = [stored_name(i) for i in infos]
        expected = {entry_name(f, folder=True) for f in FOLDERS} | {entry_name(f) for f in FILES}
        assert set(names) == expected
        assert len(names) == len(expected)
        assert names.index(b"a\\") < names.index(b"a\\b\\") < names.index(b"a\\b\\c.txt")
        for info in infos:
            name = stored_name(info)
            folder = name.endswith(b"\\")
            assert info.create_system == 0, name
            assert info.create_version == 0, name
            assert info.extract_version == 20, name
            assert info.flag_bits == 0, name
            assert info.compress_type == zipfile.ZIP_DEFLATED, name
            assert info.extra == b"" and info.comment == b"", name
            assert bool(info.external_attr & 0x10) == folder, name
            if folder:
                assert info.file_size == 0, name
        for relative, data in FILES.items():
            info = z.getinfo(entry_name(relative).decode("cp437"))
            assert info.file_size == len(data), relative
            assert info.CRC == zlib.crc32(data), relative
            assert info.date_time == time.localtime(WHEN)[:6], relative
            assert z.read(info) == data, relative
        assert z.testzip() is None


def test_info_zip_and_7zip_accept_the_archive(archive):
    test = subprocess.run(["unzip", "-t", str(archive)], capture_output=True)
    assert test.returncode == 0, test.stdout
    assert b"No errors detected" in test.stdout

    info = subprocess.run(["zipinfo", "-v", str(archive)], capture_output=True)
    assert info.returncode == 0
    text = info.stdout.decode("latin-1")
    entries = len(FOLDERS) + len(FILES)
    assert text.count("file system or operating system of origin:      MS-DOS, OS/2 or NT FAT") == entries
    assert text.count("minimum software version required to extract:   2.0") == entries
    assert text.count("compression method:                             deflated") == entries
    assert text.count("MS-DOS file attributes (10 hex):                dir") == len(FOLDERS)
    assert text.count("extended local header:                          no") == entries
    assert "There is no zipfile comment." in text

    seven = subprocess.run(["7z", "t", str(archive)], capture_output=True)
    assert seven.returncode == 0, seven.stdout
    assert b"Everything is Ok" in seven.stdout


def test_whole_and_single_and_add(scratch):
    make_tree(scratch / "Main")
    assert exit_code(run("tools/ziptool", ["whole", "Main"], cwd=scratch)) == 0
    with zipfile.ZipFile(scratch / "Main.zip") as z:
        names = [stored_name(i) for i in z.infolist()]
    assert names[0] == b"Main\\"
    assert all(n.startswith(b"Main\\") for n in names)

    assert exit_code(run("tools/ziptool", ["single", "Main/top.txt"], cwd=scratch)) == 0
    with zipfile.ZipFile(scratch / "Main" / "top.zip") as z:
        assert [stored_name(i) for i in z.infolist()] == [b"top.txt"]

    # Appending writes a second archive after the bytes already in the file.
    (scratch / "app.zip").write_bytes(b"STUB BYTES")
    proc = run("tools/ziptool", ["add", "app.zip", "Main", "--append", "Main/a"], cwd=scratch)
    assert exit_code(proc) == 0, proc.stdout
    assert b"files 1 folders 2" in proc.stdout
    data = (scratch / "app.zip").read_bytes()
    assert data.startswith(b"STUB BYTES")
    with zipfile.ZipFile(scratch / "app.zip") as z:
        assert [stored_name(i) for i in z.infolist()] == [b"a\\", b"a\\b\\", b"a\\b\\c.txt"]
        assert z.testzip() is None
