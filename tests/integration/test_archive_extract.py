"""The extractor on archives of ours and of Python's zipfile, hostile ones included."""
import os
import zipfile

import pytest

from conftest import exit_code, run
from test_archive_readers import FILES, FOLDERS, WHEN, make_tree


def ziptool(scratch, *args):
    return run("tools/ziptool", list(args), cwd=scratch)


def tree_of(root):
    """Every file and folder below root (relative, "/" separated), files with their bytes."""
    found = {}
    for folder, subfolders, files in os.walk(root):
        for name in subfolders:
            found[os.path.relpath(os.path.join(folder, name), root)] = None
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def test_round_trip_restores_bytes_and_times(scratch):
    make_tree(scratch / "Main")
    assert exit_code(ziptool(scratch, "contents", "Main")) == 0
    proc = ziptool(scratch, "extract", "Main.zip", "Out")
    assert exit_code(proc) == 0, proc.stdout
    expected = {f: None for f in FOLDERS} | dict(FILES)
    assert tree_of(scratch / "Out") == expected
    for relative in FILES:
        assert os.stat(scratch / "Out" / relative).st_mtime == WHEN, relative


def test_python_archive_with_slashes_extracts(scratch):
    with zipfile.ZipFile(scratch / "py.zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("docs/", b"")
        z.writestr("docs/readme.txt", b"from python")
        z.writestr("deep/er/data.bin", bytes(range(256)) * 40)
    proc = ziptool(scratch, "extract", "py.zip", "t")
    assert exit_code(proc) == 0, proc.stdout
    assert (scratch / "t/docs/readme.txt").read_bytes() == b"from python"
    assert (scratch / "t/deep/er/data.bin").read_bytes() == bytes(range(256)) * 40

    listing = ziptool(scratch, "list", "py.zip").stdout.decode().splitlines()
    assert listing[0].startswith("docs\\\t")
    assert listing[-2:] == ["entries 3", "ok"]

    proc = ziptool(scratch, "extract-entry", "py.zip", "README.TXT", "one", "--bare")
    assert exit_code(proc) == 0, proc.stdout
    assert (scratch / "one/docs/readme.txt").read_bytes() == b"from python"


HOSTILE = ["../evil.txt", "a/../../evil.txt", "/evil.txt", "C:/evil.txt", "C:evil.txt",
           "..\\evil.txt", ".. /evil.txt"]


# Plain ids: the scratch folder is named after the test, and these names are no folder names.
@pytest.mark.parametrize("name", HOSTILE, ids=[f"name{i}" for i in range(len(HOSTILE))])
def test_hostile_names_write_nothing_outside(scratch, name):
    with zipfile.ZipFile(scratch / "h.zip", "w") as z:
        z.writestr("first.txt", b"fine")
        info = zipfile.ZipInfo("placeholder")
        info.filename = name  # kept as given: zipfile would otherwise clean it
        z.writestr(info, b"evil")
    target = scratch / "deep" / "target"
    before = set(os.listdir(scratch))
    proc = ziptool(scratch, "extract", "h.zip", "deep/target")
    assert exit_code(proc) == 1, proc.stdout
    assert (target / "first.txt").read_bytes() == b"fine"
    assert set(os.listdir(scratch)) == before | {"deep"}
    assert os.listdir(scratch / "deep") == ["target"]
    assert os.listdir(target) == ["first.txt"]
    assert not os.path.exists("/evil.txt")


def test_damaged_data_fails_and_leaves_no_file(scratch):
    data = os.urandom(200 * 1024)
    with zipfile.ZipFile(scratch / "d.zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("data.bin", data)
    raw = bytearray((scratch / "d.zip").read_bytes())
    middle = len(raw) // 2
    raw[middle:middle + 32] = bytes(b ^ 0xFF for b in raw[middle:middle + 32])
    (scratch / "d.zip").write_bytes(bytes(raw))
    proc = ziptool(scratch, "extract", "d.zip", "t")
    assert exit_code(proc) == 1, proc.stdout
    assert not (scratch / "t" / "data.bin").exists()

    (scratch / "cut.zip").write_bytes(bytes(raw[:middle]))
    assert exit_code(ziptool(scratch, "extract", "cut.zip", "t2")) == 1
    assert not (scratch / "t2" / "data.bin").exists()


def test_empty_archive_fails_extract_all(scratch):
    with zipfile.ZipFile(scratch / "e.zip", "w"):
        pass
    assert exit_code(ziptool(scratch, "extract", "e.zip", "t")) == 1
