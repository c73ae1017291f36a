"""Embedding an archive into the installer stub, checked three ways: our own reader
(peinspect), independent readers (pefile: resource tree, every leaf, headers, sections,
overlay, checksum; wrestool extraction; Info-ZIP on the extracted archive), and the stub
itself run under Wine, where the real loader must find the entry with the right size and CRC.
The helpers here serve test_embed_corpus.py too."""
import io
import pathlib
import shutil
import struct
import subprocess
import zipfile
import zlib

import pefile
import pytest

from conftest import FIXTURES, SOURCE, run

WINE_RUN = SOURCE / "scripts" / "wine-run"


def make_zip(path, files):
    """A zip archive written by Python's zipfile: {name: bytes}."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(name, data)
    pathlib.Path(path).write_bytes(buffer.getvalue())
    return buffer.getvalue()


def embed(data_file, target, type_name="ZIPRES", identifier=109):
    """Runs EmbedResource of this build (through peinspect embed)."""
    return run("tools/peinspect", ["embed", data_file, type_name, target, identifier])


def _key(entry):
    return str(entry.name) if entry.name is not None else entry.id


def resources(pe):
    """{(type, name, language): bytes} as pefile reads the resource directory."""
    out = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return out
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                d = lang.data.struct
                out[(_key(t), _key(n), lang.id)] = pe.get_data(d.OffsetToData, d.Size)
    return out


def expect_directory_order(pe):
    """Every directory in the order the loader searches: named entries first, by upper-cased
    name, then integer ids ascending."""
    def keys(directory):
        return [(0, str(e.name).upper(), 0) if e.name is not None else (1, "", e.id)
                for e in directory.entries]

    tables = [pe.DIRECTORY_ENTRY_RESOURCE] if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []
    while tables:
        table = tables.pop()
        assert keys(table) == sorted(keys(table))
        tables += [e.directory for e in table.entries if hasattr(e, "directory")]


def section_data_end(pe):
    ends = [s.PointerToRawData + s.SizeOfRawData for s in pe.sections if s.SizeOfRawData]
    return max(ends + [pe.OPTIONAL_HEADER.SizeOfHeaders])


def resource_sections(pe):
    """Indexes of the sections the resource and relocation directories point into."""
    hit = set()
    for index in (2, 5):
        rva = pe.OPTIONAL_HEADER.DATA_DIRECTORY[index].VirtualAddress
        for i, s in enumerate(pe.sections):
            if rva and s.VirtualAddress <= rva < s.VirtualAddress + max(s.Misc_VirtualSize, s.SizeOfRawData):
                hit.add(i)
    return hit


def resource_holder(pe):
    """Index of the section the resource directory points into, or None."""
    rva = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress
    for i, s in enumerate(pe.sections):
        if rva and s.VirtualAddress <= rva < s.VirtualAddress + max(s.Misc_VirtualSize, s.SizeOfRawData):
            return i
    return None


def layout_problems(pe):
    """What is inconsistent in the section layout: gaps, misalignment, SizeOfImage."""
    problems = []
    sa, fa = pe.OPTIONAL_HEADER.SectionAlignment, pe.OPTIONAL_HEADER.FileAlignment
    align = lambda v, a: (v + a - 1) // a * a
    end = pe.sections[0].VirtualAddress if pe.sections else 0
    for s in pe.sections:
        if s.VirtualAddress != align(end, sa):
            problems.append("gap before %r" % s.Name)
        if s.PointerToRawData % fa or s.SizeOfRawData % fa:
            problems.append("%r not file-aligned" % s.Name)
        end = s.VirtualAddress + (s.Misc_VirtualSize or s.SizeOfRawData)
    if pe.OPTIONAL_HEADER.SizeOfImage != align(end, sa):
        problems.append("SizeOfImage")
    return problems


def check_edit(before, after, expected):
    """The edited image holds exactly `expected` as resources, and everything else of the
    original: section data, addresses, overlay, symbols, a valid checksum when one was set."""
    pb = pefile.PE(data=before)
    pa = pefile.PE(data=after)
    assert not pa.get_warnings() or all("checksum" not in w.lower() for w in pa.get_warnings())
    got = resources(pa)
    assert set(got) == set(expected)
    expect_directory_order(pa)
    for key, data in expected.items():
        assert got[key] == data, key

    rewritten = resource_sections(pb) | resource_sections(pa)
    assert len(pa.sections) in (len(pb.sections), len(pb.sections) + 1)
    # Only the section the resources are in is called ".rsrc": readers that go by the name
    # must find them; a section that held them before is ".oldres" now.
    holder = resource_holder(pa)
    assert [i for i, s in enumerate(pa.sections) if s.Name.rstrip(b"\0") == b".rsrc"] in ([], [holder])
    if len(pa.sections) > len(pb.sections):
        assert holder == len(pa.sections) - 1 and pa.sections[-1].Name.rstrip(b"\0") == b".rsrc"
    for i, (x, y) in enumerate(zip(pb.sections, pa.sections)):
        if x.Name.rstrip(b"\0") == b".rsrc" and i != holder:
            assert y.Name.rstrip(b"\0") == b".oldres"
        else:
            assert x.Name == y.Name
        assert x.Characteristics == y.Characteristics, x.Name
        if i in rewritten:
            continue
        assert x.VirtualAddress == y.VirtualAddress, x.Name
        assert x.Misc_VirtualSize == y.Misc_VirtualSize, x.Name
        assert x.get_data() == y.get_data(), x.Name
    # Sections stay contiguous, aligned, and SizeOfImage ends with the last one (when the
    # original was laid out that way: real files are not always).
    if layout_problems(pb) == []:
        assert layout_problems(pa) == []
    # Overlay data and the symbol table that lives there move together.
    ob, oa = section_data_end(pb), section_data_end(pa)
    certificate = pb.OPTIONAL_HEADER.DATA_DIRECTORY[4]
    if certificate.VirtualAddress == 0:
        assert after[oa:] == before[ob:]
    if pb.FILE_HEADER.PointerToSymbolTable >= ob:
        assert pa.FILE_HEADER.PointerToSymbolTable - oa == pb.FILE_HEADER.PointerToSymbolTable - ob
    if pb.OPTIONAL_HEADER.CheckSum:
        assert pa.verify_checksum()
    else:
        assert pa.OPTIONAL_HEADER.CheckSum == 0
    return pa


def wrestool_extract(path, type_name, name, language):
    proc = subprocess.run(["wrestool", "-x", "-R", "-t", type_name, "-n", str(name), "-L", str(language),
                           str(path)], capture_output=True, check=True)
    return proc.stdout


def unzip_accepts(path):
    proc = subprocess.run(["unzip", "-t", str(path)], capture_output=True)
    return proc.returncode == 0 and b"No errors detected" in proc.stdout


def run_stub(path, *args):
    """What the stub's loader sees, as the stub reports it under Wine: its lines."""
    proc = subprocess.run([str(WINE_RUN), str(path)] + [str(a) for a in args], capture_output=True,
                          timeout=300)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout.decode("ascii", "replace").replace("\r", "").splitlines()


def stub_line(data):
    return "zipres size=%d crc=%08x" % (len(data), zlib.crc32(data) & 0xFFFFFFFF)


# ---------------------------------------------------------------------------------------
# The stub fixtures, one by one.

STUBS = ["stub_reloc.exe", "stub_noreloc.exe", "stub_stripped.exe", "stub_debug.exe",
         "stub_overlay.exe", "stub_zipres.exe", "stub_nores.exe"]
VERSION_LINES = ["fixed file=1.1.0.1 product=1.1.0.1", "translation 0804 04b0",
                 "FileVersion=1.1.0.1", "ProductVersion=1.1.0.1"]


def archive_files():
    return {"bin/Mirekast.dll": bytes(range(256)) * 300, "readme.txt": b"Tarvolin\r\n" * 50,
            "plugins/empty.dat": b""}


def prepare(scratch, stub):
    target = scratch / "Mirekast.exe"
    shutil.copyfile(FIXTURES / stub, target)
    archive = make_zip(scratch / "Main.zip", archive_files())
    return target, archive


def expect_embedded(before, target, archive):
    after = target.read_bytes()
    expected = resources(pefile.PE(data=before))
    expected[("ZIPRES", 109, 2052)] = archive
    check_edit(before, after, expected)
    # Our reader agrees.
    listing = run("tools/peinspect", ["list", target], check=True).stdout.decode().splitlines()
    assert "ZIPRES 109 2052 %d" % len(archive) in listing
    # wrestool finds the same bytes, and they are a zip archive Info-ZIP accepts.
    extracted = target.parent / "extracted.zip"
    extracted.write_bytes(wrestool_extract(target, "+ZIPRES", 109, 2052))
    assert extracted.read_bytes() == archive
    assert unzip_accepts(extracted)
    with zipfile.ZipFile(extracted) as z:
        assert {n: z.read(n) for n in z.namelist()} == archive_files()


@pytest.mark.parametrize("stub", STUBS)
def test_the_archive_lands_in_every_stub_layout(scratch, stub):
    target, archive = prepare(scratch, stub)
    before = target.read_bytes()
    proc = embed(scratch / "Main.zip", target)
    assert proc.returncode == 0, proc.stderr
    expect_embedded(before, target, archive)
    lines = run_stub(target)
    assert lines[0] == stub_line(archive)
    assert lines[1:] == (["version missing"] if stub == "stub_nores.exe" else VERSION_LINES)


def test_a_second_run_replaces_the_entry_and_keeps_other_languages(scratch):
    target, _ = prepare(scratch, "stub_zipres.exe")
    english = wrestool_extract(target, "+ZIPRES", 109, 1033)
    assert run_stub(target, 1033)[0] == stub_line(english)
    for files in ({"a.txt": b"first run" * 1000}, {"b.txt": b"second run, smaller"}):
        archive = make_zip(scratch / "Main.zip", files)
        before = target.read_bytes()
        assert embed(scratch / "Main.zip", target).returncode == 0
        expected = resources(pefile.PE(data=before))
        expected[("ZIPRES", 109, 2052)] = archive
        check_edit(before, target.read_bytes(), expected)
        assert run_stub(target)[0] == stub_line(archive)
        assert run_stub(target, 1033)[0] == stub_line(english)


def add_section(image, name, payload):
    """Appends a loadable data section after the last one (a post-link step some build
    systems run), keeping the image valid; the stub must have no overlay."""
    pe = pefile.PE(data=bytes(image))
    image = bytearray(image)
    last = pe.sections[-1]
    header = last.get_file_offset() + 40
    assert header + 40 <= pe.OPTIONAL_HEADER.SizeOfHeaders and not any(image[header:header + 40])
    sa, fa = pe.OPTIONAL_HEADER.SectionAlignment, pe.OPTIONAL_HEADER.FileAlignment
    align = lambda v, a: (v + a - 1) // a * a
    va = align(last.VirtualAddress + last.Misc_VirtualSize, sa)
    raw = align(len(image), fa)
    image += b"\0" * (raw - len(image))
    image += payload + b"\0" * (align(len(payload), fa) - len(payload))
    image[header:header + 40] = struct.pack("<8sIIIIIIHHI", name, len(payload), va, align(len(payload), fa),
                                            raw, 0, 0, 0, 0, 0x40000040)
    edited = pefile.PE(data=bytes(image))
    edited.FILE_HEADER.NumberOfSections += 1
    edited.OPTIONAL_HEADER.SizeOfImage = align(va + len(payload), sa)
    edited.OPTIONAL_HEADER.CheckSum = 0
    image = bytearray(edited.write())
    edited = pefile.PE(data=bytes(image))
    edited.OPTIONAL_HEADER.CheckSum = edited.generate_checksum()
    return edited.write()


def test_a_section_after_the_resources_gets_a_new_resource_section(scratch):
    target = scratch / "Mirekast.exe"
    target.write_bytes(add_section((FIXTURES / "stub_stripped.exe").read_bytes(), b".cfg",
                                   b"configuration the stub reads at run time" * 10))
    assert run_stub(target)[1:] == VERSION_LINES
    archive = make_zip(scratch / "Main.zip", archive_files())
    before = target.read_bytes()
    assert embed(scratch / "Main.zip", target).returncode == 0
    expect_embedded(before, target, archive)
    after = pefile.PE(data=target.read_bytes())
    assert [s.Name.rstrip(b"\0") for s in after.sections][-3:] == [b".reloc", b".cfg", b".rsrc"]
    lines = run_stub(target)
    assert lines[0] == stub_line(archive) and lines[1:] == VERSION_LINES


def test_a_stub_without_a_checksum_keeps_none(scratch):
    image = bytearray((FIXTURES / "stub_reloc.exe").read_bytes())
    pe = pefile.PE(data=bytes(image))
    assert pe.OPTIONAL_HEADER.CheckSum != 0  # mingw sets one: the other tests check it is redone
    offset = pe.OPTIONAL_HEADER.get_file_offset() + 64
    image[offset:offset + 4] = b"\0\0\0\0"
    target = scratch / "Mirekast.exe"
    target.write_bytes(image)
    archive = make_zip(scratch / "Main.zip", archive_files())
    assert embed(scratch / "Main.zip", target).returncode == 0
    expect_embedded(bytes(image), target, archive)
    assert pefile.PE(data=target.read_bytes()).OPTIONAL_HEADER.CheckSum == 0


def damaged_stubs():
    good = (FIXTURES / "stub_reloc.exe").read_bytes()
    pe = pefile.PE(data=good)
    rsrc = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
    directory_slot = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].get_file_offset()
    root = pe.get_offset_from_rva(rsrc.VirtualAddress)
    first_leaf = pe.DIRECTORY_ENTRY_RESOURCE.entries[0].directory.entries[0].directory.entries[0]
    leaf_entry = first_leaf.data.struct.get_file_offset()

    def patched(offset, value):
        image = bytearray(good)
        image[offset:offset + 4] = struct.pack("<I", value)
        return bytes(image)

    return {
        "empty": b"",
        "not an executable": b"This is a text file, not a program.\r\n" * 20,
        "truncated headers": good[:0x100],
        "truncated section data": good[:len(good) // 3],
        "resource directory out of range": patched(directory_slot, 0x7FFFF000),
        "resource directory loops": patched(root + 20, 0x80000000),
        "resource data out of range": patched(leaf_entry, 0x7FFFFF00),
    }


@pytest.mark.parametrize("case", sorted(damaged_stubs()))
def test_a_malformed_target_fails_and_stays_unchanged(scratch, case):
    target = scratch / "Mirekast.exe"
    content = damaged_stubs()[case]
    target.write_bytes(content)
    make_zip(scratch / "Main.zip", archive_files())
    proc = embed(scratch / "Main.zip", target)
    assert proc.returncode == 1, proc.stdout
    assert target.read_bytes() == content
    assert sorted(p.name for p in scratch.iterdir()) == ["Main.zip", "Mirekast.exe"]


def test_a_missing_archive_leaves_the_stub_unchanged(scratch):
    target = scratch / "Mirekast.exe"
    shutil.copyfile(FIXTURES / "stub_zipres.exe", target)
    before = target.read_bytes()
    assert embed(scratch / "missing.zip", target).returncode == 1
    assert target.read_bytes() == before
