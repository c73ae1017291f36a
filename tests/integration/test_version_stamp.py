"""Version stamping through the whole packing run, checked three ways: pefile (an
independent PE reader), exiftool, and the stamped stub itself run under Wine, where the real
version API reports what it finds in its own file."""
import json
import pathlib
import shutil
import struct
import subprocess

import pefile
import pytest

from conftest import FIXTURES, SOURCE, exit_code, run

STUB_FIXTURE = FIXTURES / "stub_reloc.exe"
LONG_VERSION_FIXTURE = FIXTURES / "stub_long_version.exe"  # strings of 14 characters
STAMP_FAILED = "写入版本号失败".encode("gbk")
SUCCEEDED = "0 - 打包成功".encode("gbk")


def make_tree(root, stub_fixture=STUB_FIXTURE):
    """A source tree as the build machines have it; returns the folder the run starts in."""
    (root / "payload").mkdir()
    (root / "payload" / "readme.txt").write_bytes(b"Tarvolin\r\n")
    listing = root / "misc" / "Mirekast" / "Dovrane"
    listing.mkdir(parents=True)
    (listing / "packing.xml").write_bytes(
        b'<?xml version="1.0" encoding="gb2312"?>\r\n<Packing><FileList>'
        b'<file name="readme.txt" source="..\\..\\..\\payload\\" destdir="\\"/>'
        b"</FileList></Packing>\r\n")
    stub = root / "bin" / "x86" / "Release_Inst"
    stub.mkdir(parents=True)
    shutil.copyfile(stub_fixture, stub / "Mirekast.exe")
    start = root / "src" / "setup" / "Dovrane"
    start.mkdir(parents=True)
    return start


def stub_of(root):
    return root / "bin" / "x86" / "Release_Inst" / "Mirekast.exe"


def output_of(root):
    return root / "setup_pkg" / "output" / "Tarvolin-Setup.exe"


def version_info(path):
    """What pefile reads: fixed numbers, the strings of every table, the translations."""
    pe = pefile.PE(str(path))
    try:
        fixed = pe.VS_FIXEDFILEINFO[0]
        numbers = (fixed.FileVersionMS, fixed.FileVersionLS,
                   fixed.ProductVersionMS, fixed.ProductVersionLS)
        tables, translations = {}, []
        for info in pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                for table in info.StringTable:
                    tables[table.LangID.decode().lower()] = {
                        k.decode(): v.decode() for k, v in table.entries.items()}
            elif info.Key == b"VarFileInfo":
                for var in info.Var:
                    translations.append(var.entry)
        return numbers, tables, translations
    finally:
        pe.close()


def exif_versions(path):
    out = subprocess.run(["exiftool", "-j", "-FileVersionNumber", "-ProductVersionNumber",
                          "-FileVersion", "-ProductVersion", str(path)],
                         capture_output=True, check=True).stdout
    return json.loads(out)[0]


def reported_by_wine(path):
    """The stub's own report of the version the Windows version API finds in its file."""
    proc = subprocess.run([str(SOURCE / "scripts" / "wine-run"), str(path)],
                          capture_output=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout.decode("ascii", "replace").replace("\r", "").splitlines()


def expect_version(path, text, numbers, original):
    got_numbers, tables, translations = version_info(path)
    assert got_numbers == numbers
    old_numbers, old_tables, old_translations = original
    assert translations == old_translations
    assert set(tables) == set(old_tables)
    for key, strings in old_tables.items():
        expected = dict(strings)
        if key == "080404b0":
            expected["FileVersion"] = expected["ProductVersion"] = text
        assert tables[key] == expected

    exif = exif_versions(path)
    dotted = "%d.%d.%d.%d" % (numbers[0] >> 16, numbers[0] & 0xFFFF,
                              numbers[1] >> 16, numbers[1] & 0xFFFF)
    assert exif["FileVersionNumber"] == dotted
    assert exif["ProductVersionNumber"] == dotted
    assert str(exif["FileVersion"]) == text
    assert str(exif["ProductVersion"]) == text

    report = reported_by_wine(path)
    assert "fixed file=%s product=%s" % (dotted, dotted) in report
    assert "translation 0804 04b0" in report
    assert "FileVersion=" + text in report
    assert "ProductVersion=" + text in report


@pytest.mark.parametrize("text, numbers", [
    ("2.3.0.1", (0x00020003, 0x00000001, 0x00020003, 0x00000001)),
    ("1.2", (0x00010002, 0, 0x00010002, 0)),
    ("65537", (0x00010000, 0, 0x00010000, 0)),
])
def test_the_setup_program_carries_the_stamped_version(scratch, text, numbers):
    start = make_tree(scratch)
    original = version_info(STUB_FIXTURE)
    proc = run("app/Dovrane", [text, "ignored"], cwd=start)
    assert exit_code(proc) == 0, proc.stdout
    assert proc.stdout.startswith(SUCCEEDED)
    expect_version(output_of(scratch), text, numbers, original)
    # The stub in its build folder is the one that was stamped and copied out.
    assert stub_of(scratch).read_bytes() == output_of(scratch).read_bytes()


def test_a_version_that_does_not_fit_fails_the_run(scratch):
    start = make_tree(scratch)
    original = version_info(STUB_FIXTURE)
    proc = run("app/Dovrane", ["2.3.0.15"], cwd=start)
    assert exit_code(proc) == -1
    assert proc.stdout.startswith(b"-1 - " + STAMP_FAILED), proc.stdout
    assert not output_of(scratch).exists()
    # Not one version field changed, the fixed numbers included.
    assert version_info(stub_of(scratch)) == original


def test_two_runs_in_a_row_stamp_the_same_stub(scratch):
    start = make_tree(scratch)
    original = version_info(STUB_FIXTURE)
    first = run("app/Dovrane", ["1.2.3"], cwd=start)
    assert exit_code(first) == 0, first.stdout
    expect_version(output_of(scratch), "1.2.3", (0x00010002, 0x00030000, 0x00010002, 0x00030000),
                   original)
    # Longer than the first text, within the space the stub was built with.
    second = run("app/Dovrane", ["2.3.0.1"], cwd=start)
    assert exit_code(second) == 0, second.stdout
    expect_version(output_of(scratch), "2.3.0.1",
                   (0x00020003, 0x00000001, 0x00020003, 0x00000001), original)


def version_resource(path):
    """The bytes of the version resource (16, 1, 2052), as pefile finds them."""
    pe = pefile.PE(str(path))
    try:
        for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if kind.id != 16:
                continue
            for name in kind.directory.entries:
                for lang in name.directory.entries:
                    if name.id == 1 and lang.id == 2052:
                        return pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
        raise AssertionError("no version resource")
    finally:
        pe.close()


def stamped_by_hand(block, old_text, text, ms, ls):
    """What the stamp must make of `block`: the four fixed numbers, and each UTF-16 copy of
    `old_text` overwritten in place by `text` and its zero, the rest of its space kept."""
    fixed = block.index(struct.pack("<I", 0xFEEF04BD))
    block = bytearray(block)
    block[fixed + 8:fixed + 24] = struct.pack("<IIII", ms, ls, ms, ls)
    old = old_text.encode("utf-16-le") + b"\0\0"
    new = text.encode("utf-16-le") + b"\0\0"
    at = block.find(old)
    assert at > 0
    while at > 0:
        block[at:at + len(new)] = new
        at = block.find(old, at + len(old))
    return bytes(block)


# Numbers beyond an int: the C runtimes' %d differ there (glibc kept 1, msvcrt 65535), so
# the two builds stamped different setup programs. Each keeps the low 16 bits of its full
# value in both builds, and the stamped resource is byte for byte the one worked out here.
@pytest.mark.parametrize("text, ms, ls", [
    ("4294967297", 0x00010000, 0),
    ("4294967298.3", 0x00020003, 0),
    ("-4294967297.1", 0xFFFF0001, 0),
    ("1.2.3.99999999", 0x00010002, 0x0003E0FF),
])
def test_numbers_beyond_an_int_keep_their_low_16_bits_in_both_builds(scratch, text, ms, ls):
    start = make_tree(scratch, LONG_VERSION_FIXTURE)
    original = version_info(LONG_VERSION_FIXTURE)
    proc = run("app/Dovrane", [text], cwd=start)
    assert exit_code(proc) == 0, proc.stdout
    assert proc.stdout.startswith(SUCCEEDED)
    expect_version(output_of(scratch), text, (ms, ls, ms, ls), original)
    want = stamped_by_hand(version_resource(LONG_VERSION_FIXTURE), "10.20.30.40000", text, ms, ls)
    assert version_resource(output_of(scratch)) == want
