"""The embedding applied to real PE files of a pinned corpus (Wine's and mingw's own
executables and libraries as the Debian packages that scripts/setup installs hold them,
named with their sha256 in embed_corpus.sha256): after adding an archive entry, pefile reads
the result, every old resource is byte-identical, every other section's data and the overlay
are kept, a set checksum is valid. The editor refuses only the files
it is known to refuse, with the reason it is known to give, and leaves them exactly as they
were; damaged copies of a real file are refused that way too. A few edited executables are
run under Wine."""
import hashlib
import os
import pathlib
import shutil

import pefile
import pytest

from test_embed import check_edit, embed, make_zip, resources, run_stub, wrestool_extract

# The files of the corpus that our editor refuses, by name, with the reason
# it gives. None today: every file of the corpus takes the archive. A refusal of any other
# file fails, and so does a listed file that takes the archive after all.
EXPECTED_REFUSALS = {}

PINNED = pathlib.Path(__file__).with_name("embed_corpus.sha256")


def corpus():
    """path -> sha256 of every file of the corpus."""
    pinned = {}
    for row in PINNED.read_text().splitlines():
        if row and not row.startswith("#"):
            digest, path = row.split(None, 1)
            pinned[path] = digest
    return pinned


PINS = corpus()
FILES = sorted(PINS)


def is_pe(data):
    try:
        pefile.PE(data=data, fast_load=True)
        return True
    except pefile.PEFormatError:
        return False


def refusal_reason(proc):
    """The reason the editor gives for a refusal, as peinspect reports it."""
    text = proc.stderr.decode(errors="replace").replace("\r", "").strip()
    prefix = "peinspect: embedding failed: "
    assert text.startswith(prefix), text
    return text[len(prefix):]


def expect_refused_untouched(scratch, target, original, proc):
    assert proc.returncode != 0
    assert target.read_bytes() == original
    assert sorted(p.name for p in scratch.iterdir()) == sorted(["Main.zip", target.name])
    return refusal_reason(proc)


def test_the_corpus_is_installed_as_pinned():
    """A file that is missing or differs means the machine's packages are not the pinned
    ones: the corpus would test something else than it says."""
    assert len(FILES) >= 50
    assert set(EXPECTED_REFUSALS) <= {os.path.basename(f) for f in FILES}
    moved = [p for p in FILES
             if not os.path.exists(p) or hashlib.sha256(open(p, "rb").read()).hexdigest() != PINS[p]]
    assert not moved, "not as pinned in embed_corpus.sha256 (scripts/setup installs them): %s" % moved


@pytest.mark.parametrize("path", FILES, ids=[os.path.basename(f) for f in FILES])
def test_a_real_file_takes_the_archive_and_keeps_everything_else(scratch, path):
    original = open(path, "rb").read()
    target = scratch / os.path.basename(path)
    shutil.copyfile(path, target)
    archive = make_zip(scratch / "Main.zip", {"payload.bin": bytes(range(256)) * 64})
    proc = embed(scratch / "Main.zip", target)
    known_refusal = EXPECTED_REFUSALS.get(target.name)
    if known_refusal is not None:
        assert expect_refused_untouched(scratch, target, original, proc) == known_refusal
        return
    assert proc.returncode == 0, "refused: " + refusal_reason(proc)
    expected = resources(pefile.PE(data=original))
    expected[("ZIPRES", 109, 2052)] = archive
    check_edit(original, target.read_bytes(), expected)
    assert wrestool_extract(target, "+ZIPRES", 109, 2052) == archive


def cut_inside_the_sections(image):
    pe = pefile.PE(data=image, fast_load=True)
    last = max(pe.sections, key=lambda s: s.PointerToRawData + s.SizeOfRawData)
    return image[:last.PointerToRawData + last.SizeOfRawData // 2]


def pe_header_out_of_the_file(image):
    return image[:0x3C] + (len(image) + 0x100).to_bytes(4, "little") + image[0x40:]


def resource_directory_in_a_cycle(image):
    pe = pefile.PE(data=image, fast_load=True)
    root = pe.get_offset_from_rva(
        pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]]
        .VirtualAddress)
    edited = bytearray(image)
    named = int.from_bytes(edited[root + 12:root + 14], "little")
    first = root + 16 + 8 * named  # the first entry with an id
    edited[first + 4:first + 8] = (0x80000000).to_bytes(4, "little")  # its subdirectory: the root
    return bytes(edited)


@pytest.mark.parametrize("damage,reason", [
    (cut_inside_the_sections, "section data past the end of the file"),
    (pe_header_out_of_the_file, "not a PE image (no PE signature)"),
    (resource_directory_in_a_cycle, "resource directory loops"),
], ids=["cut-inside-the-sections", "pe-header-out-of-the-file", "resource-directory-in-a-cycle"])
def test_a_damaged_real_file_is_refused_for_its_damage_and_left_as_it_was(scratch, damage, reason):
    source = "/usr/lib/i386-linux-gnu/wine/i386-windows/hostname.exe"
    if not os.path.exists(source):
        pytest.skip("no hostname.exe")
    damaged = damage(open(source, "rb").read())
    target = scratch / "hostname.exe"
    target.write_bytes(damaged)
    make_zip(scratch / "Main.zip", {"payload.bin": b"x" * 1000})
    proc = embed(scratch / "Main.zip", target)
    assert expect_refused_untouched(scratch, target, damaged, proc) == reason


@pytest.mark.parametrize("program,args,expect", [
    ("cmd.exe", ["/c", "echo", "still-runs"], "still-runs"),
    ("hostname.exe", [], None),
])
def test_edited_wine_programs_still_run(scratch, program, args, expect):
    source = "/usr/lib/i386-linux-gnu/wine/i386-windows/" + program
    if not os.path.exists(source):
        pytest.skip("no " + program)
    shutil.copyfile(source, scratch / ("plain-" + program))
    shutil.copyfile(source, scratch / program)
    make_zip(scratch / "Main.zip", {"a.txt": b"x" * 1000})
    assert embed(scratch / "Main.zip", scratch / program).returncode == 0
    plain = run_stub(scratch / ("plain-" + program), *args)
    edited = run_stub(scratch / program, *args)
    assert edited == plain
    if expect:
        assert expect in edited
