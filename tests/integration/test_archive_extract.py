"""The extractor on archives of ours, of Python's zipfile, 7-Zip and Info-ZIP, hostile ones
included: other methods, device names, zip64 sizes, UTF-8 names, entries sharing data and
links inside the target. Hostile cases check the status line, the exit code and that
nothing outside the target changed (a snapshot of the whole scratch tree)."""
import hashlib
import io
import os
import struct
import subprocess
import zipfile
import zlib

import pytest

from conftest import BUILD, exit_code, run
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


# ---- archives laid out by hand --------------------------------------------------------

def raw_entry(name, data, method=8, flags=0, attributes=0x20, zip64_excess=None):
    """(local piece, function of the local offset giving the central record). Method 8
    deflates; any other method stores the bytes as they are. With zip64_excess the sizes
    are 0xFFFFFFFF in both headers and a zip64 field declares len(data) + zip64_excess."""
    name = name.encode("utf-8") if isinstance(name, str) else name
    if method == 8:
        packer = zlib.compressobj(6, zlib.DEFLATED, -15)
        stored = packer.compress(data) + packer.flush()
    else:
        stored = data
    crc = zlib.crc32(data)
    zip64 = zip64_excess is not None
    csize = 0xFFFFFFFF if zip64 else len(stored)
    usize = 0xFFFFFFFF if zip64 else len(data)
    extra = struct.pack("<HHQQ", 1, 16, len(data) + zip64_excess, len(stored)) if zip64 else b""
    version = 45 if zip64 else 20
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, version, flags, method, 0, 0x5A21, crc,
                        csize, usize, len(name), len(extra)) + name + extra + stored

    def central(offset):
        return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, version, version, flags, method, 0,
                           0x5A21, crc, csize, usize, len(name), len(extra), 0, 0, 0,
                           attributes, offset) + name + extra
    return local, central


def raw_archive(entries, repeat_last=0):
    """The entries one after another; the central record of the last one repeated
    repeat_last more times (all pointing at the same data)."""
    body, records = b"", []
    for local, central in entries:
        records.append(central(len(body)))
        body += local
    records += [records[-1]] * repeat_last
    directory = b"".join(records)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(records), len(records), len(directory),
                      len(body), 0)
    return body + directory + end


FIRST = raw_entry("first.txt", b"fine")
AFTER = raw_entry("after.txt", b"never reached")


def snapshot(root):
    """Every name below root with what it is: a link and its target, a folder, or a file
    with its size, modification time and SHA-256."""
    seen = {}
    for folder, subfolders, files in os.walk(root):
        for name in subfolders + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            st = os.lstat(path)
            if os.path.islink(path):
                seen[relative] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                seen[relative] = ("folder",)
            else:
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                seen[relative] = ("file", st.st_size, st.st_mtime_ns, digest)
    return seen


def status(text):
    """The status line as ziptool prints it (the CRT's text mode adds "\r" on Windows)."""
    return text.encode() + (b"\r\n" if BUILD == "win32" else b"\n")


def seven_zip(scratch, method):
    data = b"".join(b"line %d of a text that packs well\n" % i for i in range(3000))
    (scratch / "data.bin").write_bytes(data)
    subprocess.run(["7z", "a", "-tzip", f"-mm={method}", "m.zip", "data.bin"], cwd=scratch,
                   check=True, capture_output=True)
    os.remove(scratch / "data.bin")
    return (scratch / "m.zip").read_bytes(), data


def with_method(method_name, number):
    def make(scratch):
        packed, _ = seven_zip(scratch, method_name)
        os.remove(scratch / "m.zip")
        # 7-Zip's own archive, its entry put between ours.
        assert [i.compress_type for i in zipfile.ZipFile(io.BytesIO(packed)).infolist()] == [number]
        with zipfile.ZipFile(io.BytesIO(packed)) as z:
            info = z.infolist()[0]
            start = info.header_offset
            name_length, extra_length = struct.unpack_from("<HH", packed, start + 26)
            end = start + 30 + name_length + extra_length + info.compress_size
        local = packed[start:end]
        central_at = packed.index(b"PK\x01\x02")
        central_length = 46 + sum(struct.unpack_from("<HHH", packed, central_at + 28))
        record = bytearray(packed[central_at:central_at + central_length])
        return raw_archive([FIRST, (local, lambda offset: bytes(record[:42]) +
                                    struct.pack("<I", offset) + bytes(record[46:])), AFTER])
    return make


def named(name):
    return lambda scratch: raw_archive([FIRST, raw_entry(name, b"to a device?"), AFTER])


def utf8_named(name):
    return lambda scratch: raw_archive([FIRST, raw_entry(name, b"x", flags=0x800), AFTER])


def zip64_larger(scratch):
    data = os.urandom(3000)
    archive = raw_archive([FIRST, raw_entry("big.bin", data, zip64_excess=1 << 32), AFTER])
    # Python's zipfile reads the declared size as we meant it.
    assert zipfile.ZipFile(io.BytesIO(archive)).getinfo("big.bin").file_size == 3000 + (1 << 32)
    return archive


def shared_data(scratch):
    archive = raw_archive([FIRST, raw_entry("zeros.bin", bytes(1 << 20))], repeat_last=60)
    (scratch / "check.zip").write_bytes(archive)
    proc = subprocess.run(["unzip", "-t", "check.zip"], cwd=scratch, capture_output=True)
    os.remove(scratch / "check.zip")
    assert b"overlapped components" in proc.stdout + proc.stderr
    return archive


def outside_and(*links):
    """The folder outside the target with a file in it, and links in the target."""
    def setup(scratch):
        (scratch / "outside").mkdir()
        (scratch / "outside" / "keep.txt").write_bytes(b"keep me")
        (scratch / "t" / "a").mkdir(parents=True)
        for place, target in links:
            os.symlink(target, scratch / "t" / place)
    return setup


def through(name, folder=False):
    attributes = 0x10 if folder else 0x20
    return lambda scratch: raw_archive([FIRST, raw_entry(name, b"" if folder else b"escaped",
                                                         attributes=attributes), AFTER])


NO_LINK_REPORT = "Wine reports a symbolic link to a file as a plain file"

# id, archive maker, setup, expected error (by build), skipped build
HOSTILE_ARCHIVES = [
    ("bzip2", with_method("BZip2", 12), None, 50, None),
    ("lzma", with_method("LZMA", 14), None, 50, None),
    ("deflate64", with_method("Deflate64", 9), None, 50, None),
    ("ppmd", with_method("PPMd", 98), None, 50, None),
    ("device-con", named("CON"), None, 123, None),
    ("device-aux-ext", named("aux.txt"), None, 123, None),
    ("device-in-folder", named("sub/NUL/x.txt"), None, 123, None),
    ("device-com-space", named("COM1 .log"), None, 123, None),
    ("device-lpt-dots", named("lpt9..."), None, 123, None),
    ("device-prn-two-ext", named("Prn.tar.gz"), None, 123, None),
    ("zip64-larger", zip64_larger, None, 38, None),
    ("utf8-emoji", utf8_named("\U0001F600.txt"), None, 1113, None),
    ("utf8-best-fit-slash", utf8_named("a\u2044..\u2044..\u2044evil.txt"), None, 1113, None),
    ("utf8-invalid", utf8_named(b"\xff\xfe.txt"), None, 1113, None),
    ("shared-data", shared_data, None, 13, None),
    ("folder-link", through("link/x.txt"), outside_and(("link", "../outside")), 681, None),
    ("deeper-folder-link", through("a/link/sub/x.txt"),
     outside_and(("a/link", "../../outside")), 681, None),
    ("folder-entry-link", through("link/", folder=True), outside_and(("link", "../outside")),
     681, None),
    ("file-link", through("keep.txt"), outside_and(("keep.txt", "../outside/keep.txt")), 681,
     "win32"),
    ("dangling-link", through("new.txt"), outside_and(("new.txt", "../outside/new.txt")),
     {"native": 681, "win32": 80}, None),
]


@pytest.mark.parametrize("case", HOSTILE_ARCHIVES, ids=[c[0] for c in HOSTILE_ARCHIVES])
def test_hostile_archive_is_refused_and_changes_nothing_outside(scratch, case):
    _, make, setup, error, skipped = case
    if skipped == BUILD:
        pytest.skip(NO_LINK_REPORT)
    if setup:
        setup(scratch)
    (scratch / "h.zip").write_bytes(make(scratch))
    before = snapshot(scratch)
    around = sorted(os.listdir(scratch.parent))
    proc = ziptool(scratch, "extract", "h.zip", "t")
    expected = error[BUILD] if isinstance(error, dict) else error
    assert proc.stdout == status(f"failed (error {expected})")
    assert exit_code(proc) == 1
    after = snapshot(scratch)
    # The entry before the refused one, and nothing else, was written.
    assert after.pop("t/first.txt")[3] == hashlib.sha256(b"fine").hexdigest()
    if "t" not in before:
        assert after.pop("t") == ("folder",)
    assert after == before
    assert sorted(os.listdir(scratch.parent)) == around
    assert not os.path.lexists("/evil.txt")


def test_other_writers_names_and_zip64_fields_extract(scratch):
    """UTF-8 names (flag bit 11) from Python's zipfile and 7-Zip land under their own
    names; zip64 fields that Info-ZIP (-fz) and a hand-made central record hold, and data
    descriptors of a streamed archive, are read as sizes, not refused."""
    with zipfile.ZipFile(scratch / "py.zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("文件/说明.txt", "说明".encode("gbk"))
        z.writestr("d/乗.txt", b"trail byte 0x5C in GBK")
        z.writestr("café ∕ а.txt", b"in GBK too")
    assert all(i.flag_bits & 0x800 for i in zipfile.ZipFile(scratch / "py.zip").infolist())
    proc = ziptool(scratch, "extract", "py.zip", "py")
    assert proc.stdout == status("ok")
    assert (scratch / "py/文件/说明.txt").read_bytes() == "说明".encode("gbk")
    assert (scratch / "py/d/乗.txt").read_bytes() == b"trail byte 0x5C in GBK"
    assert (scratch / "py/café ∕ а.txt").read_bytes() == b"in GBK too"
    listing = ziptool(scratch, "list", "py.zip").stdout.split(b"\t")[0]
    assert listing == "文件\\说明.txt".encode("gbk")

    (scratch / "src").mkdir()
    (scratch / "src" / "数据.txt").write_bytes(b"seven")
    subprocess.run(["7z", "a", "-tzip", "-mcu=on", "../7z.zip", "数据.txt"], cwd=scratch / "src",
                   check=True, capture_output=True)
    assert zipfile.ZipFile(scratch / "7z.zip").infolist()[0].flag_bits & 0x800
    assert ziptool(scratch, "extract", "7z.zip", "seven").stdout == status("ok")
    assert (scratch / "seven/数据.txt").read_bytes() == b"seven"

    data = b"".join(b"row %d\n" % i for i in range(20000))
    (scratch / "data.bin").write_bytes(data)
    subprocess.run(["zip", "-q", "-fz", "fz.zip", "data.bin"], cwd=scratch, check=True)
    exact = raw_archive([FIRST, raw_entry("big.bin", data, zip64_excess=0),
                         raw_entry("stored.bin", data, method=0, zip64_excess=0)])
    (scratch / "exact.zip").write_bytes(exact)
    assert zipfile.ZipFile(scratch / "exact.zip").testzip() is None

    class Unseekable(io.RawIOBase):
        def __init__(self):
            self.data = bytearray()

        def writable(self):
            return True

        def write(self, b):
            self.data += b
            return len(b)

    stream = Unseekable()
    with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as z:
        with z.open("streamed.bin", "w") as f:
            f.write(data)
        z.writestr("next.txt", b"after the descriptor")
    (scratch / "dd.zip").write_bytes(bytes(stream.data))
    assert all(i.flag_bits & 0x8 for i in zipfile.ZipFile(scratch / "dd.zip").infolist())

    for archive, folder in [("fz.zip", "fz"), ("exact.zip", "exact"), ("dd.zip", "dd")]:
        proc = ziptool(scratch, "extract", archive, folder)
        assert proc.stdout == status("ok"), archive
    assert (scratch / "fz/data.bin").read_bytes() == data
    assert (scratch / "exact/big.bin").read_bytes() == data
    assert (scratch / "exact/stored.bin").read_bytes() == data
    assert (scratch / "dd/streamed.bin").read_bytes() == data
    assert (scratch / "dd/next.txt").read_bytes() == b"after the descriptor"


@pytest.mark.parametrize("method", ["Copy", "Deflate"])
def test_seven_zip_stored_and_deflated_extract(scratch, method):
    _, data = seven_zip(scratch, method)
    assert ziptool(scratch, "extract", "m.zip", "t").stdout == status("ok")
    assert (scratch / "t/data.bin").read_bytes() == data
