"""A setup program is no larger than its stub and its archive: a run with a large product
and then one with a tiny product leave the stub (updated in place) at the tiny size again,
for every stub layout. Both outputs are read by pefile, by our reader (peinspect) and by the
stub itself under Wine, where the loader must find the archive."""
import random
import struct

import pefile
import pytest

from conftest import FIXTURES, run
from test_embed import check_edit, embed, make_zip, resources, run_stub, stub_line
from test_pe_section_names import (RT_VERSION, STAMPED_LINES, PackingTree, archive_files,
                                   check_packing_edit,
                                   embedded_archive, stub_with_a_section_after_the_relocations)

LARGE = {"Mirekast.dll": random.Random(19).randbytes(3 << 20), "readme.txt": b"Tarvolin\r\n"}
TINY = {"readme.txt": b"Tarvolin\r\n"}


def fixture(name):
    return lambda: (FIXTURES / name).read_bytes()


# Each stub layout, and whether it lets the file go back to the stub's size plus the archive
# (not where the resources had to move into a section of their own at the end: the stub's
# own resource section stays, unused, and the resources it held are in the new one too).
LAYOUTS = {
    "relocations follow": (fixture("stub_reloc.exe"), True),
    "resources last": (fixture("stub_noreloc.exe"), True),
    "stripped": (fixture("stub_stripped.exe"), True),
    "overlay": (fixture("stub_overlay.exe"), True),
    "an earlier archive": (fixture("stub_zipres.exe"), True),
    "debug sections follow": (fixture("stub_debug.exe"), False),
    "a data section follows": (stub_with_a_section_after_the_relocations, False),
    "no resources": (fixture("stub_nores.exe"), False),
}


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def expect_sizes_follow_the_resources(image):
    """The resource section is as large as its content, no larger; pefile finds nothing wrong."""
    pe = pefile.PE(data=image)
    assert pe.get_warnings() == []
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
    [section] = [s for s in pe.sections if s.VirtualAddress == directory.VirtualAddress]
    assert section.Misc_VirtualSize == directory.Size
    assert section.SizeOfRawData == align(directory.Size, pe.OPTIONAL_HEADER.FileAlignment)
    if pe.OPTIONAL_HEADER.CheckSum:
        assert pe.verify_checksum()
    return pe


def relocations(image):
    """Every base relocation as pefile finds it through the data directory: (rva, type)."""
    pe = pefile.PE(data=image)
    return [(entry.rva, entry.type) for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
            for entry in block.entries]


def expect_our_reader_accepts(path, archive):
    listing = run("tools/peinspect", ["list", path], check=True).stdout.decode().splitlines()
    assert "ZIPRES 109 2052 %d" % len(archive) in listing
    assert run("tools/peinspect", ["layout", path]).returncode == 0


def expect_size_of_stub_and_archive(image, stub, archive, back_to_stub_size):
    pe = pefile.PE(data=image)
    fa = pe.OPTIONAL_HEADER.FileAlignment
    if back_to_stub_size:
        # The new directory entries and the padding take less than one file alignment.
        assert abs(len(image) - (len(stub) + len(archive))) <= fa
    else:
        # The stub's bytes, and the resources in a last section of their own.
        assert len(pe.sections) == len(pefile.PE(data=stub).sections) + 1
        assert len(image) <= len(stub) + align(pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].Size, fa) + fa


def whole_archive(data):
    """The resource is one zip archive and nothing else: its central directory ends where
    the end record starts, and the end record ends the data."""
    size, offset = struct.unpack_from("<II", data, len(data) - 22 + 12)
    assert offset + size == len(data) - 22
    return data


@pytest.mark.parametrize("layout", sorted(LAYOUTS))
def test_a_tiny_product_after_a_large_one_gives_a_small_setup_program(scratch, layout):
    make_stub, back_to_stub_size = LAYOUTS[layout]
    stub = make_stub()
    has_version = (RT_VERSION, 1, 2052) in resources(pefile.PE(data=stub))
    tree = PackingTree(scratch / "a", stub)
    previous, outputs = stub, []
    for files in (LARGE, TINY):
        assert tree.pack(files) == (0 if has_version else -1)
        result = tree.output if has_version else tree.stub
        image = result.read_bytes()
        assert image == tree.stub.read_bytes()
        archive = whole_archive(embedded_archive(image))
        assert archive_files(archive) == files
        check_packing_edit(previous, image, archive, has_version)
        expect_sizes_follow_the_resources(image)
        assert relocations(image) == relocations(stub)
        expect_our_reader_accepts(result, archive)
        lines = run_stub(result)
        assert lines[0] == stub_line(archive)
        assert lines[1:] == (STAMPED_LINES if has_version else ["version missing"])
        previous = image
        outputs.append((image, archive))
    (large, _), (small, tiny_archive) = outputs
    assert len(large) > len(LARGE["Mirekast.dll"])
    # No section was added for the tiny product: a section added for the large one is reused.
    assert len(pefile.PE(data=small).sections) == len(pefile.PE(data=large).sections)
    expect_size_of_stub_and_archive(small, stub, tiny_archive, back_to_stub_size)


@pytest.mark.parametrize("layout", sorted(LAYOUTS))
def test_the_embedding_alone_shrinks_back_to_the_exact_archive(scratch, layout):
    make_stub, back_to_stub_size = LAYOUTS[layout]
    stub = make_stub()
    target = scratch / "Mirekast.exe"
    target.write_bytes(stub)
    previous = stub
    for files in (LARGE, TINY):
        archive = make_zip(scratch / "Main.zip", files)
        assert embed(scratch / "Main.zip", target).returncode == 0
        image = target.read_bytes()
        expected = resources(pefile.PE(data=previous))
        expected[("ZIPRES", 109, 2052)] = archive
        check_edit(previous, image, expected)
        expect_sizes_follow_the_resources(image)
        assert relocations(image) == relocations(stub)
        expect_our_reader_accepts(target, archive)
        assert run_stub(target)[0] == stub_line(archive)
        previous = image
    expect_size_of_stub_and_archive(previous, stub, archive, back_to_stub_size)
    # As large as the stub given the tiny archive directly (where that too needs the
    # sections it has now).
    direct = scratch / "direct.exe"
    direct.write_bytes(stub)
    assert embed(scratch / "Main.zip", direct).returncode == 0
    if len(pefile.PE(data=direct.read_bytes()).sections) == len(pefile.PE(data=previous).sections):
        assert len(direct.read_bytes()) == len(previous)
