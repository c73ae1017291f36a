"""Setup programs whose resources had to move into a new last section, read by the tools
that take the resources by section name: binutils' objdump and windres, and exiftool. Each
must find the stamped version and the archive, because only the section that holds the
resources is called ".rsrc". The helpers here (a packing run on a chosen stub, the readers)
serve test_pe_shrink.py too."""
import io
import json
import re
import struct
import subprocess
import zipfile

import pefile
import pytest

from conftest import FIXTURES, exit_code, run
from test_embed import add_section, check_edit, resources, run_stub, stub_line

OBJDUMP = "i686-w64-mingw32-objdump"
WINDRES = "i686-w64-mingw32-windres"
VERSION = "2.3.0.1"
STAMPED_LINES = ["fixed file=%s product=%s" % (VERSION, VERSION), "translation 0804 04b0",
                 "FileVersion=" + VERSION, "ProductVersion=" + VERSION]
RT_VERSION = 16


def stub_with_a_section_after_the_relocations():
    return add_section((FIXTURES / "stub_stripped.exe").read_bytes(), b".cfg",
                       b"configuration the stub reads at run time" * 10)


def fixture(name):
    return lambda: (FIXTURES / name).read_bytes()


# Layouts where the resources cannot grow in place, so the first embedding adds a section.
ADDING_A_SECTION = {
    "debug sections follow": fixture("stub_debug.exe"),
    "a data section follows": stub_with_a_section_after_the_relocations,
    "no resources": fixture("stub_nores.exe"),
}


class PackingTree:
    """The source tree of a packing run around a given stub; the product files are
    replaced before each run."""

    def __init__(self, root, stub_bytes):
        self.root = root
        self.start = root / "src" / "setup" / "Dovrane"
        self.start.mkdir(parents=True)
        self.stub = root / "bin" / "x86" / "Release_Inst" / "Mirekast.exe"
        self.stub.parent.mkdir(parents=True)
        self.stub.write_bytes(stub_bytes)
        self.output = root / "setup_pkg" / "output" / "Tarvolin-Setup.exe"
        self.payload = root / "payload"

    def pack(self, files, version=VERSION):
        """One run with `files` ({name: bytes}) as the product; returns its exit code."""
        if self.payload.exists():
            for old in self.payload.iterdir():
                old.unlink()
        self.payload.mkdir(exist_ok=True)
        entries = b""
        for name, data in files.items():
            (self.payload / name).write_bytes(data)
            entries += b'<file name="%s" source="..\\..\\..\\payload\\" destdir="\\"/>' % name.encode()
        listing = self.root / "misc" / "Mirekast" / "Dovrane" / "packing.xml"
        listing.parent.mkdir(parents=True, exist_ok=True)
        listing.write_bytes(b'<?xml version="1.0" encoding="gb2312"?>\r\n<Packing><FileList>' + entries +
                            b"</FileList></Packing>\r\n")
        return exit_code(run("app/Dovrane", [version], cwd=self.start))


def embedded_archive(image):
    """ZIPRES 109 in 2052 as pefile reads it, checked to be one whole zip archive and
    nothing more: a local header at its start, the end record (without a comment) at its end."""
    data = resources(pefile.PE(data=image))[("ZIPRES", 109, 2052)]
    assert data[:4] == b"PK\x03\x04"
    assert data[-22:-18] == b"PK\x05\x06" and data[-2:] == b"\0\0"
    return data


def archive_files(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        assert z.testzip() is None
        return {n: z.read(n) for n in z.namelist()}


def objdump_sections(path):
    """[(name, vma, file offset, flags)] as objdump -h lists them."""
    out = subprocess.run([OBJDUMP, "-h", str(path)], capture_output=True, check=True, text=True).stdout
    rows = re.findall(r"^\s*\d+\s+(\S+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\n\s+(.*)$",
                      out, re.M)
    return [(name, int(vma, 16), int(offset, 16), flags.strip()) for name, vma, offset, flags in rows]


def windres_resources(path, scratch):
    """{(type, name): [bytes, ...]} from windres' reading of the image, written as a .res
    file. (windres writes language 0 into every .res header it takes from an image, so the
    leaves of one name are listed by language order rather than keyed by language.)"""
    res = scratch / "windres.res"
    subprocess.run([WINDRES, "-i", str(path), "-O", "res", "-o", str(res)], capture_output=True, check=True)
    data = res.read_bytes()
    align = lambda v: (v + 3) & ~3

    def read_id(at):
        if struct.unpack_from("<H", data, at)[0] == 0xFFFF:
            return struct.unpack_from("<H", data, at + 2)[0], at + 4
        end = at
        while struct.unpack_from("<H", data, end)[0] != 0:
            end += 2
        return data[at:end].decode("utf-16-le"), end + 2

    out, at = {}, 0
    while at + 8 <= len(data):
        size, header = struct.unpack_from("<II", data, at)
        kind, p = read_id(at + 8)
        name, _ = read_id(p)
        if size or kind or name:
            out.setdefault((kind, name), []).append(data[at + header:at + header + size])
        at = align(at + header + size)
    return out


def by_name(leaves):
    """{(type, name, language): bytes} grouped as windres_resources gives them."""
    out = {}
    for (kind, name, language) in sorted(leaves, key=lambda k: k[2]):
        out.setdefault((kind, name), []).append(leaves[(kind, name, language)])
    return out


def fixed_version(block):
    """The file and product version numbers of a VS_VERSIONINFO block, dotted."""
    at = block.index(struct.pack("<I", 0xFEEF04BD))
    ms, ls, pms, pls = struct.unpack_from("<IIII", block, at + 8)
    dotted = lambda hi, lo: "%d.%d.%d.%d" % (hi >> 16, hi & 0xFFFF, lo >> 16, lo & 0xFFFF)
    return dotted(ms, ls), dotted(pms, pls)


def exif(path):
    out = subprocess.run(["exiftool", "-j", "-FileVersionNumber", "-ProductVersionNumber", "-FileVersion",
                          "-ProductVersion", str(path)], capture_output=True, check=True).stdout
    return json.loads(out)[0]


def expect_readers_by_name_agree(path, scratch, original, archive, stamped):
    """objdump, windres and exiftool see the resources that the data directory names."""
    image = path.read_bytes()
    pe = pefile.PE(data=image)
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
    base = pe.OPTIONAL_HEADER.ImageBase
    before = objdump_sections(original)
    after = objdump_sections(path)
    # One ".rsrc", and it is where the resources are; the one they left is ".oldres", as it
    # was otherwise; the new section has the old one's flags (a writable section stays so).
    assert [s for s in after if s[0] == ".rsrc"] == [after[-1]]
    assert after[-1][1] - base == directory.VirtualAddress
    old = [s for s in before if s[0] == ".rsrc"]
    for i, s in enumerate(before):
        name = ".oldres" if s[0] == ".rsrc" else s[0]
        assert (after[i][0], after[i][1], after[i][3]) == (name, s[1], s[3])
    if old:
        assert after[-1][3] == old[0][3]
    else:
        assert after[-1][3] == "CONTENTS, ALLOC, LOAD, READONLY, DATA"
    private = subprocess.run([OBJDUMP, "-p", str(path)], capture_output=True, check=True, text=True).stdout
    assert re.search(r"Entry 2 0*%x [0-9a-f]+ Resource Directory \[\.rsrc\]" % directory.VirtualAddress, private)

    # windres finds every resource with the bytes pefile finds.
    found = windres_resources(path, scratch)
    assert found == by_name(resources(pe))
    assert found[("ZIPRES", 109)] == [archive]
    if stamped:
        assert [fixed_version(block) for block in found[(RT_VERSION, 1)]] == [(VERSION, VERSION)]
        got = exif(path)
        assert (got["FileVersionNumber"], got["ProductVersionNumber"]) == (VERSION, VERSION)
        assert (str(got["FileVersion"]), str(got["ProductVersion"])) == (VERSION, VERSION)
    else:
        assert (RT_VERSION, 1) not in found
        assert "FileVersion" not in exif(path)


def check_packing_edit(before, image, archive, has_version):
    """The packing run's edit of `before`: every old resource kept, the archive added as
    ZIPRES 109 in language 2052 and, where the stub has a version, that version stamped."""
    expected = resources(pefile.PE(data=before))
    expected[("ZIPRES", 109, 2052)] = archive
    if has_version:
        expected[(RT_VERSION, 1, 2052)] = resources(pefile.PE(data=image))[(RT_VERSION, 1, 2052)]
    check_edit(before, image, expected)


@pytest.mark.parametrize("layout", sorted(ADDING_A_SECTION))
def test_readers_by_section_name_see_the_stamped_version_and_the_archive(scratch, layout):
    stub = ADDING_A_SECTION[layout]()
    original = scratch / "stub-as-built.exe"
    original.write_bytes(stub)
    has_version = (RT_VERSION, 1, 2052) in resources(pefile.PE(data=stub))
    tree = PackingTree(scratch / "a", stub)
    files = {"readme.txt": b"Tarvolin\r\n" * 40}
    code = tree.pack(files)
    # A stub without a version resource takes the archive and fails the stamping.
    assert code == (0 if has_version else -1)
    result = tree.output if has_version else tree.stub
    if has_version:
        assert result.read_bytes() == tree.stub.read_bytes()
    image = result.read_bytes()
    assert len(pefile.PE(data=image).sections) == len(pefile.PE(data=stub).sections) + 1
    archive = embedded_archive(image)
    assert archive_files(archive) == files
    check_packing_edit(stub, image, archive, has_version)
    expect_readers_by_name_agree(result, scratch, original, archive, has_version)
    lines = run_stub(result)
    assert lines[0] == stub_line(archive)
    assert lines[1:] == (STAMPED_LINES if has_version else ["version missing"])
