"""The embedding applied to real PE files found on this machine (Wine's and mingw's own
executables and libraries, Python's installer and launcher stubs): after adding an archive
entry, pefile reads the result, every old resource is byte-identical, every other section's
data and the overlay are kept, a set checksum is valid; a file the editor refuses is left
exactly as it was. A few edited executables are run under Wine. Bounded: a fixed sample."""
import glob
import os
import shutil

import pefile
import pytest

from test_embed import (check_edit, embed, make_zip, resources, run_stub, stub_line,
                        wrestool_extract)

SAMPLE_STEP = 7  # every seventh of Wine's files, in name order: about a hundred


def corpus():
    wine = sorted(glob.glob("/usr/lib/i386-linux-gnu/wine/i386-windows/*.exe") +
                  glob.glob("/usr/lib/i386-linux-gnu/wine/i386-windows/*.dll"))
    others = sorted(glob.glob("/usr/lib/gcc/i686-w64-mingw32/*/*.dll") +
                    glob.glob("/usr/*-w64-mingw32/lib/*.dll") +
                    glob.glob("/usr/lib/python3*/**/*.exe", recursive=True) +
                    glob.glob(os.path.expanduser("~/.pyenv/versions/3.8*/lib/python3.8/distutils/command/*.exe")) +
                    glob.glob(os.path.expanduser("~/.pyenv/versions/3.11*/lib/python3.11/site-packages/setuptools/*.exe")))
    files = wine[::SAMPLE_STEP] + others
    return [f for f in files if os.path.getsize(f) < 8 << 20]


FILES = corpus()


def is_pe(data):
    try:
        pefile.PE(data=data, fast_load=True)
        return True
    except pefile.PEFormatError:
        return False


def test_the_sample_is_large_enough():
    assert len(FILES) >= 50


@pytest.mark.parametrize("path", FILES, ids=[os.path.basename(f) for f in FILES])
def test_a_real_file_takes_the_archive_and_keeps_everything_else(scratch, path):
    original = open(path, "rb").read()
    target = scratch / os.path.basename(path)
    shutil.copyfile(path, target)
    archive = make_zip(scratch / "Main.zip", {"payload.bin": bytes(range(256)) * 64})
    proc = embed(scratch / "Main.zip", target)
    if proc.returncode != 0:
        # Refused: then it must be a file we cannot edit safely, left untouched.
        assert target.read_bytes() == original
        assert sorted(p.name for p in scratch.iterdir()) == sorted(["Main.zip", target.name])
        pytest.skip("refused: " + proc.stderr.decode(errors="replace").strip())
    expected = resources(pefile.PE(data=original))
    expected[("ZIPRES", 109, 2052)] = archive
    check_edit(original, target.read_bytes(), expected)
    assert wrestool_extract(target, "+ZIPRES", 109, 2052) == archive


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
