"""The tool's own options: --help, -h, /? and --version, each alone on the command line,
answer on standard output with exit code 0 and touch nothing, in both builds alike; every
other command line is a packing run's, whatever its first argument looks like."""
import hashlib
import os
import subprocess

import pytest

from conftest import BIN, BUILD, RUNNER, exit_code, program, project_version, run

# The win32 CRT's text-mode stdout writes each "\n" as "\r\n".
EOL = b"\r\n" if BUILD == "win32" else b"\n"


def snapshot(folder):
    """Every name below `folder` with its kind, size, time and bytes."""
    seen = {}
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(parent, name)
            info = os.lstat(path)
            digest = None
            if os.path.isfile(path) and not os.path.islink(path):
                digest = hashlib.sha256(open(path, "rb").read()).hexdigest()
            seen[os.path.relpath(path, folder)] = (info.st_mode, info.st_size, info.st_mtime_ns,
                                                   digest)
    return seen


@pytest.fixture
def product(scratch):
    """A product tree that a packing run would change, and its working directory."""
    for place in ("misc/Mirekast/Dovrane", "bin/x86/Release", "bin/x86/Release_Inst", "a/b/c"):
        (scratch / place).mkdir(parents=True)
    (scratch / "bin/x86/Release/Mirekast.dll").write_bytes(b"MZ not really a dll\r\n")
    (scratch / "misc/Mirekast/Dovrane/packing.xml").write_bytes(
        b'<Package><FileList><file name="Mirekast.dll" source="..\\..\\..\\bin\\x86\\Release\\"'
        b' destdir="\\bin\\"/></FileList></Package>\r\n')
    (scratch / "bin/x86/Release_Inst/Mirekast.exe").write_bytes(
        (BIN / "fixtures/stub_reloc.exe").read_bytes())
    return scratch


def usage_of(*args, cwd):
    proc = run("app/Dovrane", args, cwd=cwd)
    assert exit_code(proc) == 0, proc
    assert proc.stderr == b""
    return proc.stdout


def test_help_words_print_one_usage_and_touch_nothing(product):
    before = snapshot(product)
    texts = {word: usage_of(word, cwd=product / "a/b/c") for word in ("--help", "-h", "/?")}
    assert snapshot(product) == before
    assert len(set(texts.values())) == 1, texts
    usage = texts["--help"]
    assert usage.startswith(b"Usage: Dovrane [VERSION]" + EOL)
    assert usage.endswith(EOL) and b"\r\r" not in usage and b"\n\n\n" not in usage
    assert all(32 <= b < 127 or b in b"\r\n" for b in usage), "the usage is ASCII alone"
    assert max(len(l) for l in usage.split(EOL)) < 80, "the usage fits a terminal's width"
    # The fixed places the run reads and writes, the options, the exit codes, the error line.
    for text in (b"..\\..\\..\\misc\\Mirekast\\Dovrane\\packing.xml", b"..\\Main ", b"..\\Main.zip",
                 b"..\\..\\..\\bin\\x86\\Release_Inst\\Mirekast.exe",
                 b"..\\..\\..\\setup_pkg\\output\\Tarvolin-Setup.exe", b"--version",
                 b"Exit code: 0 on success, -1 on failure.",
                 b"Dovrane: STEP: WHAT PATH: REASON (CODE)", b"CODE - "):
        assert text in usage, text


def test_version_prints_the_projects_version_and_touches_nothing(product):
    before = snapshot(product)
    out = usage_of("--version", cwd=product / "a/b/c")
    assert snapshot(product) == before
    assert out == b"Dovrane " + project_version().encode() + EOL


# Near misses, and the options among other arguments: all of them packing runs, which in a
# folder without a packing list end in the collect failure.
@pytest.mark.parametrize("args", [
    ["--HELP"], ["-help"], ["-H"], ["/h"], ["-?"], ["/?x"], ["--version="], ["-v"], ["-V"],
    ["--help", "--help"], ["--version", "1.2.3.4"], ["1.2.3.4", "--help"], [""], [" --help"],
])
def test_every_other_command_line_is_a_packing_run(scratch, args):
    proc = run("app/Dovrane", args, cwd=scratch)
    assert exit_code(proc) == -1
    assert proc.stdout == "-1 - 收集文件失败 -".encode("gbk") + (
        b"\r\r\n" if BUILD == "win32" else b"\r\n")
    assert proc.stderr.startswith(b"Dovrane: packing list: ")


def test_both_builds_answer_alike(scratch):
    """The win32 build's answers are the native build's, less the CRT's "\\r" (when the
    native build sits beside this one, as scripts/test lays them out)."""
    if BUILD != "win32":
        pytest.skip("compared from the win32 build")
    native = BIN.parent / "build" / "app" / "Dovrane"
    if not native.exists():
        pytest.skip("no native build beside this one")
    for word in ("--help", "-h", "/?", "--version"):
        mine = run("app/Dovrane", [word], cwd=scratch).stdout
        theirs = subprocess.run([str(native), word], cwd=scratch, capture_output=True).stdout
        assert mine.replace(b"\r\n", b"\n") == theirs, word


def test_an_answer_that_cannot_be_written_fails(scratch):
    """Standard output on a full device: the answer is lost, and the exit code says so."""
    cmd = ([RUNNER] if RUNNER else []) + [str(program("app/Dovrane")), "--help"]
    with open("/dev/full", "wb") as full:
        proc = subprocess.run(cmd, cwd=scratch, stdout=full, stderr=subprocess.PIPE, timeout=600)
    assert exit_code(proc) == -1
