"""A file that another process holds for a moment, sharing nothing (as a virus scanner or the
search indexer does on a Windows build machine), at each place of the run that meets files
it just wrote or is about to replace. The holder is tools/holdfile of the build under test
(under Wine for the win32 build, so Wine's own share modes refuse the run). Held for 300 ms
the run rides the hold out and gives the success line and the very setup program an unheld
run gives; held past the run's waits (2 s) it fails with that step's line and a standard
error line with the last code; held during the removal of the staging folder, the run
still succeeds and the next run clears what was left.

Each hold is in place before the run reaches its file, never raced: the holder takes a file
that the run has not reached yet (a product file, the stub, the setup program an earlier run
left), or takes a file the run wrote while the run is made to wait at a later file held by a
second holder (the staging copy at the next product file, the embedding at the stub), or
while the run is stopped (SIGSTOP) just after the update of the stub began."""
import contextlib
import os
import shutil
import signal
import subprocess
import time

import pytest

from conftest import BUILD, RUNNER, exit_code, program
from test_reliability import COLLECT_FAILED, COPY_FAILED, EMBED_FAILED, SUCCEEDED, ZIP_FAILED, Tree

BRIEF_MS = 300
ERR_EOL = b"\r\n" if BUILD == "win32" else b"\n"


def wait_for(condition, what, timeout=60):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.0005)


class Holder:
    """tools/holdfile on `path` (a Windows path relative to the working directory), started
    ahead: told to, it holds the file, sharing nothing, as soon as it can open it."""

    def __init__(self, work, path):
        cmd = ([RUNNER] if RUNNER else []) + [str(program("tools/holdfile")), path]
        self.proc = subprocess.Popen(cmd, cwd=work, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.expect(b"ready")

    def expect(self, word):
        got = self.proc.stdout.readline()
        if got.rstrip() != word:
            self.proc.kill()
            raise AssertionError("holdfile: %r %r" % (got, self.proc.communicate()[1]))

    def held(self):
        """Holds the file; returns once it does."""
        self.proc.stdin.write(b"hold\n")
        self.proc.stdin.flush()
        self.expect(b"held")
        return self

    def let_go(self, after_ms=0):
        """Lets the file go `after_ms` from now (at once with 0)."""
        if self.proc.stdin.closed:
            return
        self.proc.stdin.write(b"%d\n" % after_ms)
        self.proc.stdin.close()

    def end(self):
        self.let_go()
        self.proc.wait(timeout=120)
        assert self.proc.returncode == 0, self.proc.stderr.read()


@contextlib.contextmanager
def stopped(run):
    """The run stopped (SIGSTOP) while the test takes its holds, then let go on. The run's
    waits count the time it slept, not the time it was stopped, so a holder that is slow to
    start (Wine on a loaded machine) cannot use up the run's waits at a gate meanwhile. A
    moment first, for the run to close what it has just written."""
    time.sleep(0.05)
    if run.poll() is not None:  # over already: what it printed tells why
        yield
        return
    os.kill(run.pid, signal.SIGSTOP)
    try:
        yield
    finally:
        os.kill(run.pid, signal.SIGCONT)


def finish(run):
    out, err = run.communicate(timeout=300)
    return out, err, exit_code(run)


def held_tree(root, large=False):
    """Two product files, staged in list order beside each other in the staging folder's top;
    with `large` a third of 16 MiB that does not compress, so that writing the stub takes a
    while."""
    entries = [("file", "first.txt", "\\"), ("file", "readme.txt", "\\")]
    if large:
        entries.append(("file", "large.bin", "\\"))
    tree = Tree(root, entries=entries)
    (tree.payload / "first.txt").write_bytes(b"staged first\r\n" * 1000)
    if large:
        (tree.payload / "large.bin").write_bytes(os.urandom(16 << 20))
    return tree


def archive_complete(tree):
    """The archive ends in its end record: the archive step wrote its last byte."""
    try:
        with open(tree.archive, "rb") as f:
            f.seek(-22, os.SEEK_END)
            return f.read(4) == b"PK\x05\x06"
    except OSError:
        return False


def inode(path):
    try:
        return os.stat(path).st_ino
    except FileNotFoundError:
        return None


def temporaries(folder):
    return [n for n in os.listdir(folder) if n.startswith(".Mirekast.exe.")]


STUB = "..\\..\\..\\bin\\x86\\Release_Inst\\Mirekast.exe"


def hold_product_file(tree, run_starter):
    holder = Holder(tree.work, "..\\..\\..\\payload\\readme.txt").held()
    return holder, run_starter()


def staged_completely(tree, name):
    """The staged copy has the source's size and last-write time (in the 100 ns steps that
    Windows keeps): its copy is over."""
    try:
        staged, source = os.stat(tree.staging / name), os.stat(tree.payload / name)
    except FileNotFoundError:
        return False
    return (staged.st_size, staged.st_mtime_ns // 100) == (source.st_size, source.st_mtime_ns // 100)


def hold_staged_file(tree, run_starter):
    # The staging copy waits at the second product file while the first staged one is taken.
    gate = Holder(tree.work, "..\\..\\..\\payload\\readme.txt").held()
    holder = Holder(tree.work, "..\\Main\\first.txt")
    run = run_starter()
    wait_for(lambda: staged_completely(tree, "first.txt") or run.poll() is not None, "the copy")
    with stopped(run):
        holder.held()
        gate.end()
    return holder, run


def hold_stub(tree, run_starter):
    holder = Holder(tree.work, STUB).held()
    return holder, run_starter()


def hold_behind_the_stub(path):
    """The embedding waits at the stub while `path` (a file the archive step left) is taken."""

    def hold(tree, run_starter):
        gate = Holder(tree.work, STUB).held()
        holder = Holder(tree.work, path)
        run = run_starter()
        wait_for(lambda: archive_complete(tree), "the archive")
        with stopped(run):
            holder.held()
            gate.end()
        return holder, run

    return hold


def hold_output(tree, run_starter):
    # The setup program an earlier run left, which the output copy replaces.
    holder = Holder(tree.work, "..\\..\\..\\setup_pkg\\output\\Tarvolin-Setup.exe").held()
    return holder, run_starter()


def stub_updated(tree):
    """A test of whether the stub was replaced since the call."""
    before = inode(tree.stub)
    return lambda: inode(tree.stub) not in (before, None)


def hold_stub_mid_update(tree, run_starter):
    # Stopped the moment the update's new file is seen beside the stub: the stub was read,
    # the rename over it is still to come.
    holder = Holder(tree.work, STUB)
    run = run_starter()
    folder = tree.stub.parent
    wait_for(lambda: temporaries(folder) or run.poll() is not None, "the stub's update")
    os.kill(run.pid, signal.SIGSTOP)
    try:
        assert temporaries(folder), "the update was over before it was seen"
        holder.held()
    finally:
        os.kill(run.pid, signal.SIGCONT)
    return holder, run


class Place:
    """How a place's file gets held before the run reaches it (`hold(tree, start)` returns
    the holder, holding, and the run), when a brief hold's 300 ms begin (`brief(tree)` gives
    a test of the moment the run is at the place or just before it), the status line and
    step past the waits, the run's arguments, and whether the hold needs the setup program
    of an earlier run."""

    def __init__(self, hold, brief, status=None, step=None, args=(), earlier_output=False):
        self.hold, self.brief, self.status, self.step = hold, brief, status, step
        self.args, self.earlier_output = args, earlier_output


PLACES = {
    "staging copy": Place(hold_product_file, lambda t: t.staging.exists, COLLECT_FAILED, "staging copy"),
    "archive": Place(hold_staged_file, lambda t: t.archive.exists, ZIP_FAILED, "archive"),
    "stub for the embedding": Place(hold_stub, lambda t: t.archive.exists, EMBED_FAILED, "embed"),
    # The stamping reads the stub's version resource before its update: the same hold, met
    # there first. Past the waits the archive cannot go in either.
    "stub for the stamping": Place(hold_stub, lambda t: t.archive.exists, EMBED_FAILED, "embed",
                                   args=("2.3.0.1",)),
    "rename over the stub": Place(hold_stub_mid_update, lambda t: lambda: True, EMBED_FAILED, "embed"),
    "output copy": Place(hold_output, stub_updated, COPY_FAILED, "output copy", earlier_output=True),
    "staging folder removal": Place(hold_behind_the_stub("..\\Main\\first.txt"),
                                    lambda t: t.output.exists),
    "archive removal": Place(hold_behind_the_stub("..\\Main.zip"), lambda t: t.output.exists),
}


def start_run(tree, args=()):
    cmd = ([RUNNER] if RUNNER else []) + [str(program("app/Dovrane"))] + list(args)
    return subprocess.Popen(cmd, cwd=tree.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def unheld_setup_program(tree, args=(), keep=False):
    """The setup program of a run that meets no hold; unless kept, the output folder goes
    again, so that the next run's making it shows where that run is."""
    out, err, code = finish(start_run(tree, args))
    assert (out, err, code) == (SUCCEEDED, b"", 0)
    made = tree.output.read_bytes()
    if not keep:
        shutil.rmtree(tree.output_folder)
    return made


def tree_for(place, root):
    return held_tree(root, large=place == "rename over the stub")


@pytest.mark.parametrize("place", sorted(PLACES))
def test_a_hold_of_300_ms_is_ridden_out(scratch, place):
    at = PLACES[place]
    tree = tree_for(place, scratch / "a")
    expected = unheld_setup_program(tree, at.args, keep=at.earlier_output)
    there = at.brief(tree)
    holder, run = at.hold(tree, lambda: start_run(tree, at.args))
    try:
        wait_for(lambda: there() or run.poll() is not None, "the place of the hold")
        holder.let_go(BRIEF_MS)
        out, err, code = finish(run)
    finally:
        holder.end()
    assert (out, err, code) == (SUCCEEDED, b"", 0)
    assert tree.output.read_bytes() == expected
    assert not tree.staging.exists() and not tree.archive.exists()


# The code a hold leaves: a sharing violation, except where the run renames over the held
# file, which Windows (and Wine) refuse with access denied.
def last_code(place):
    return b"(5)" if place == "rename over the stub" else b"(32)"


@pytest.mark.parametrize("place", sorted(p for p in PLACES if PLACES[p].status is not None))
def test_a_hold_past_the_waits_fails_that_step(scratch, place):
    at = PLACES[place]
    tree = tree_for(place, scratch / "a")
    earlier = unheld_setup_program(tree, at.args, keep=True) if at.earlier_output else None
    stub = tree.stub.read_bytes()
    holder, run = at.hold(tree, lambda: start_run(tree, at.args))
    try:
        out, err, code = finish(run)
    finally:
        holder.end()
    assert out.startswith(at.status) and code == -1, (out, err)
    assert err.startswith(b"Dovrane: " + at.step.encode() + b": ") and err.endswith(
        last_code(place) + ERR_EOL), err
    assert err.count(b"\n") == 1, err
    if place != "output copy":
        assert tree.stub.read_bytes() == stub  # the stub is updated whole or not at all
    # No setup program, or the earlier one as it was.
    assert (tree.output.read_bytes() if tree.output.exists() else None) == earlier


@pytest.mark.parametrize("held", ["..\\Main\\first.txt", "..\\Main.zip"], ids=["staged", "archive"])
def test_a_leftover_held_past_the_waits_is_left_and_cleared_by_the_next_run(scratch, held):
    tree = held_tree(scratch / "a")
    expected = unheld_setup_program(tree)
    holder, run = hold_behind_the_stub(held)(tree, lambda: start_run(tree))
    try:
        out, err, code = finish(run)
        assert (out, err, code) == (SUCCEEDED, b"", 0)
        assert tree.output.read_bytes() == expected
        assert (tree.work / held.replace("\\", os.sep)).exists()
    finally:
        holder.end()
    assert unheld_setup_program(tree) == expected
    assert not tree.staging.exists() and not tree.archive.exists()
