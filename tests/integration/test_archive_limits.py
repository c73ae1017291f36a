"""The limits of the classic layout on real trees: 65,535 entries are written and read back,
one more is refused; files of 4 GiB are refused. Trees of 65,536 files take minutes under
Wine (every file is several wineserver round trips), so the entry tests run natively; the
unit tests cover the same refusals in both builds."""
import os
import subprocess
import zipfile

import pytest

from conftest import BUILD, exit_code, run

native_only = pytest.mark.skipif(BUILD != "native", reason="65,536 files are too slow under Wine")


def make_many(root, entries):
    """entries - 1 files in one folder: the folder's entry and its files."""
    folder = root / "Main" / "many"
    folder.mkdir(parents=True)
    for i in range(entries - 1):
        (folder / f"f{i:05d}.txt").write_bytes(b"x")


@native_only
def test_65535_entries_are_written_and_read(scratch):
    make_many(scratch, 65535)
    proc = run("tools/ziptool", ["contents", "Main"], cwd=scratch)
    assert exit_code(proc) == 0, proc.stdout
    archive = scratch / "Main.zip"
    with zipfile.ZipFile(archive) as z:
        assert len(z.infolist()) == 65535
    test = subprocess.run(["unzip", "-tq", str(archive)], capture_output=True)
    assert test.returncode == 0, test.stdout + test.stderr
    proc = run("tools/ziptool", ["extract", "Main.zip", "Out"], cwd=scratch)
    assert exit_code(proc) == 0, proc.stdout
    assert len(os.listdir(scratch / "Out" / "many")) == 65534


@native_only
def test_65536_entries_are_refused(scratch):
    make_many(scratch, 65536)
    proc = run("tools/ziptool", ["contents", "Main"], cwd=scratch)
    assert exit_code(proc) == 1, proc.stdout
    assert not (scratch / "Main.zip").exists()


def test_file_of_4_gib_is_refused(scratch):
    (scratch / "Main").mkdir()
    (scratch / "Main" / "small.txt").write_bytes(b"small")
    with open(scratch / "Main" / "huge.bin", "wb") as f:
        f.truncate(4 << 30)
    proc = run("tools/ziptool", ["contents", "Main"], cwd=scratch)
    assert exit_code(proc) == 1, proc.stdout
    assert not (scratch / "Main.zip").exists()
