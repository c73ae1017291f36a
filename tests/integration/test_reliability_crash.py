"""Crash safety of the stub: the packing run is killed with SIGKILL at many points while it
embeds a large archive (about 100 MB of incompressible data) into the stub and stamps its
version in one write, and after every kill the stub is byte for byte either the file it was
or the file embedded and stamped (never the one embedded alone: the two are one update), and
each of those is a valid image.

The kill points follow the run itself rather than a clock: a trial watches the stub's
folder and kills at a random moment inside one phase (reading before the write, writing the
new stub, the pause after it), so that the points are spread over the update whatever the
machine's speed. Native build: a process under Wine
is not killed in one step.

Also, in both builds, what a killed update leaves beside the stub: its temporary file, which
the next update of the stub removes, while the temporary file of an update that still lives
(stopped mid-write, in another process) survives another update beside it."""
import concurrent.futures
import hashlib
import os
import random
import shutil
import signal
import subprocess
import time

import pefile
import pytest

from conftest import BUILD, RUNNER, program
from test_reliability import SUCCEEDED, Tree

native_only = pytest.mark.skipif(BUILD != "native", reason="native build only: SIGKILL of a Wine process is not one step")

PAYLOAD_FILES = 4
PAYLOAD_BYTES = 26 * 1024 * 1024  # per file: 104 MiB in all, incompressible
KILLS = 60
PARALLEL = 6
VERSION = "2.3.0.1"
PHASES = ("read", "write", "pause")


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def windows_folder(path):
    """A native folder as the layer's Windows path, with the final "\\" a source needs."""
    return "C:" + str(path).replace("/", "\\") + "\\"


def temporaries(folder):
    """The file the atomic replacement writes beside the stub before renaming it."""
    return [n for n in os.listdir(folder) if n.startswith(".Mirekast.exe.")]


def is_temporary_name(name):
    """The exact shape of an update's temporary name: ".Mirekast.exe." and six letters or digits."""
    suffix = name[len(".Mirekast.exe."):]
    return name.startswith(".Mirekast.exe.") and len(suffix) == 6 and suffix.isascii() and suffix.isalnum()


# A run of a sanitizer build that is killed while it exits may be killed inside the leak check,
# whose checker then reports the thread it lost. The leaks of a killed run mean nothing: its
# runs are not checked for them (the other tests check the runs that end).
KILLED_RUN_ENV = dict(os.environ, ASAN_OPTIONS=":".join(
    filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"])))


def stub_key(path):
    st = os.stat(path)
    return st.st_ino, st.st_mtime_ns, st.st_size


class Watch:
    """Follows one run of the tool through its updates of the stub (one is expected)."""

    def __init__(self, tree, args):
        self.tree = tree
        self.start = time.monotonic()
        self.proc = subprocess.Popen([str(program("app/Dovrane"))] + list(args), cwd=tree.work,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=KILLED_RUN_ENV)
        self.events = {}  # "zip", "write1", "commit1", ... -> seconds since start
        self.key = stub_key(tree.stub)

    def poll(self):
        now = time.monotonic() - self.start
        folder = self.tree.stub.parent
        writing = bool(temporaries(folder))
        key = stub_key(self.tree.stub)
        n = 1 if "commit1" not in self.events else 2
        if "zip" not in self.events and self.tree.archive.exists():
            self.events["zip"] = now
        if writing and "write%d" % n not in self.events:
            self.events["write%d" % n] = now
        if key != self.key:
            self.key = key
            self.events.setdefault("write%d" % n, now)
            self.events["commit%d" % n] = now
        return now


def prepare(root, payload):
    tree = Tree(root, entries=[("file", "part%d.bin" % i, "\\") for i in range(PAYLOAD_FILES)], work=True)
    tree.write_list([("file", "part%d.bin" % i, "\\") for i in range(PAYLOAD_FILES)],
                    source=windows_folder(payload))
    return tree


def finish(watch, timeout=600):
    try:
        out, _ = watch.proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        watch.proc.kill()
        raise
    return out


def measure(tree):
    """One whole run, watched closely: when each write begins and each commit lands."""
    watch = Watch(tree, [VERSION])
    while watch.proc.poll() is None:
        watch.poll()
        time.sleep(0.0005)
    watch.poll()
    watch.events["end"] = time.monotonic() - watch.start
    assert watch.proc.stdout.read() == SUCCEEDED
    # The stub is written once, embedded and stamped together.
    assert set(watch.events) == {"zip", "write1", "commit1", "end"}, watch.events
    return watch.events


def trial(tree, phase, fraction, timing):
    """Kills the run at `fraction` of `phase`; returns what the kill interrupted."""
    watch = Watch(tree, [VERSION])
    write1 = timing["commit1"] - timing["write1"]
    pause = timing["end"] - timing["commit1"]
    deadline = None
    while watch.proc.poll() is None:
        now = watch.poll()
        ev = watch.events
        if deadline is None:
            if phase == "read" and "zip" in ev:
                # From the start of the archive to the first byte of the new stub: the archive
                # is written, then read back, and the layout made.
                deadline = ev["zip"] + fraction * (timing["write1"] - timing["zip"])
            # Within the first half of the write as measured: a run beside others may write
            # faster than the measured one, whose page cache was cold.
            elif phase == "write" and "write1" in ev:
                deadline = ev["write1"] + fraction * write1 * 0.5
            elif phase == "pause" and "commit1" in ev:
                deadline = ev["commit1"] + fraction * pause
        if deadline is not None and now >= deadline:
            writing = bool(temporaries(tree.stub.parent))
            watch.proc.kill()
            finish(watch)
            return "killed while writing" if writing else "killed"
        time.sleep(0.0005)
    finish(watch)
    return "finished"


@pytest.fixture(scope="module")
def payload(tmp_path_factory):
    folder = tmp_path_factory.mktemp("payload")
    for i in range(PAYLOAD_FILES):
        (folder / ("part%d.bin" % i)).write_bytes(os.urandom(PAYLOAD_BYTES))
    return folder


@native_only
def test_a_killed_run_leaves_the_old_stub_or_a_new_one(scratch, payload):
    # The files a stub may be: as built, embedded (a run without a version), embedded and
    # stamped. The archive holds files only, whose times the staging copy keeps, so every run
    # makes the same one.
    reference = prepare(scratch / "reference", payload)
    states = {digest(reference.stub): "original"}
    proc = subprocess.run([str(program("app/Dovrane"))], cwd=reference.work, capture_output=True, timeout=600)
    assert proc.stdout == SUCCEEDED, proc.stderr
    states[digest(reference.stub)] = "embedded"
    shutil.rmtree(scratch / "reference")
    reference = prepare(scratch / "reference", payload)
    timing = measure(reference)
    states[digest(reference.stub)] = "stamped"
    assert len(states) == 3
    assert os.path.getsize(reference.stub) > PAYLOAD_FILES * PAYLOAD_BYTES
    pe = pefile.PE(str(reference.stub))  # the full parse, once per state
    assert pe.VS_FIXEDFILEINFO[0].FileVersionMS == 0x00020003
    pe.close()
    with open(reference.output, "rb") as f:
        assert hashlib.sha256(f.read()).hexdigest() == digest(reference.stub)
    shutil.rmtree(scratch / "reference")

    rng = random.Random(8)
    plan = [(PHASES[i % len(PHASES)], rng.random()) for i in range(KILLS)]

    def one(i):
        phase, fraction = plan[i]
        # A run faster than the measured one may finish before its kill: then again, earlier.
        for attempt in range(3):
            tree = prepare(scratch / ("t%02d-%d" % (i, attempt)), payload)
            outcome = trial(tree, phase, fraction, timing)
            state = states.get(digest(tree.stub))
            assert state is not None, "trial %d (%s %.2f): the stub is none of its three files" % (
                i, phase, fraction)
            pefile.PE(str(tree.stub), fast_load=True).close()
            leftovers = temporaries(tree.stub.parent)
            shutil.rmtree(tree.root)
            if outcome != "finished":
                break
            fraction /= 2
        return phase, outcome, state, leftovers

    with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
        results = list(pool.map(one, range(KILLS)))

    killed = [r for r in results if r[1] != "finished"]
    mid_write = [r for r in results if r[1] == "killed while writing"]
    seen = {r[2] for r in killed}
    per_phase = {p: sorted((r[1], r[2]) for r in results if r[0] == p) for p in PHASES}
    summary = "%d kills, %d during a write, states %s; timing %s; %s" % (
        len(killed), len(mid_write), sorted(seen),
        {k: round(v, 3) for k, v in timing.items()}, per_phase)
    print(summary)
    assert len(killed) >= 50, summary
    # Kills while the new stub was being written, and on both sides of its rename.
    assert sum(1 for r in mid_write if r[0] == "write") >= 5, summary
    assert {"original", "stamped"} <= seen, summary
    # A run with a version never leaves the stub embedded but not stamped.
    assert "embedded" not in seen, summary


# What a killed or a stopped update leaves, in both builds. A run is stopped (SIGSTOP) the
# moment its temporary file is seen beside the stub, so the point is known whatever the
# machine's speed; a stopped Wine process holds its handles like a running one.

SMALL_PARTS = 4
SMALL_PART_BYTES = 8 * 1024 * 1024


def small_tree(root):
    """A tree whose archive (32 MiB, incompressible) takes the stub's update a while to write."""
    entries = [("file", "part%d.bin" % i, "\\") for i in range(SMALL_PARTS)]
    tree = Tree(root, entries=entries)
    for i in range(SMALL_PARTS):
        (tree.payload / ("part%d.bin" % i)).write_bytes(os.urandom(SMALL_PART_BYTES))
    return tree


def start(work):
    cmd = ([RUNNER] if RUNNER else []) + [str(program("app/Dovrane")), VERSION]
    return subprocess.Popen(cmd, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=KILLED_RUN_ENV)


def size_of(path):
    try:
        return os.stat(path).st_size
    except FileNotFoundError:
        return 0


def stopped_mid_write(tree):
    """A run stopped while its temporary file lies beside the stub: (process, file name).
    None when a run got through its update unseen (then the caller tries again)."""
    proc = start(tree.work)
    folder = tree.stub.parent
    while proc.poll() is None:
        # Once bytes arrive the update holds its file (it locks a new file before writing).
        if any(size_of(folder / n) > 0 for n in temporaries(folder)):
            os.kill(proc.pid, signal.SIGSTOP)
            found = temporaries(folder)
            if found:
                return proc, found[0]
            os.kill(proc.pid, signal.SIGCONT)  # renamed just before the stop: the next one
        time.sleep(0.0002)
    proc.communicate()
    return None


def stopped_run(root):
    for attempt in range(3):
        tree = small_tree(root / ("try%d" % attempt))
        got = stopped_mid_write(tree)
        if got is not None:
            return tree, got[0], got[1]
        shutil.rmtree(tree.root)
    pytest.fail("no run was seen writing the stub in three tries")


def state(root, skip):
    """Every file below root except those under `skip`: size, last-write time and hash."""
    seen = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if os.path.join(folder, d) not in skip]
        for name in dirs + files:
            path = os.path.join(folder, name)
            if path in skip:
                continue
            st = os.lstat(path)
            seen[os.path.relpath(path, root)] = (
                None if os.path.isdir(path) else (st.st_size, st.st_mtime_ns, digest(path)))
    return seen


def check_stamped(tree):
    pe = pefile.PE(str(tree.stub))
    try:
        assert pe.VS_FIXEDFILEINFO[0].FileVersionMS == 0x00020003
    finally:
        pe.close()
    assert digest(tree.output) == digest(tree.stub)


def test_a_killed_update_leaves_a_file_that_the_next_update_removes(scratch):
    tree, proc, left = stopped_run(scratch)
    proc.kill()
    proc.communicate()
    assert is_temporary_name(left), left
    assert temporaries(tree.stub.parent) == [left]
    # Near misses beside the stub and the exact name elsewhere: none of them is ever touched.
    lookalikes = [tree.stub.parent / n for n in (".Mirekast.exe.AB12", ".Mirekast.exe.AB12345",
                                                 ".Mirekast.exe.AB-123", "Mirekast.exe.AB1234",
                                                 ".Mirekast.exe.AB1234.bak", ".Setup.exe.AB1234")]
    lookalikes += [tree.root / "bin" / left, tree.output_folder / left, tree.stub.parent / "sub" / left]
    for path in lookalikes:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"not an update's file")
        os.utime(path, (1000000000, 1000000000))
    # The run's own places (staging, archive) and what it writes (stub, output) aside.
    skip = {str(tree.root / "b"), str(tree.stub), str(tree.stub.parent / left), str(tree.output)}
    before = state(tree.root, skip)

    second = subprocess.run(([RUNNER] if RUNNER else []) + [str(program("app/Dovrane")), VERSION],
                            cwd=tree.work, capture_output=True, timeout=600)
    assert second.stdout == SUCCEEDED
    assert sorted(temporaries(tree.stub.parent)) == sorted(n.name for n in lookalikes if n.parent == tree.stub.parent
                                                   and n.name.startswith(".Mirekast.exe."))
    assert not (tree.stub.parent / left).exists()
    assert state(tree.root, skip) == before
    check_stamped(tree)


def test_the_file_of_a_live_update_outlives_another_update(scratch):
    tree, first, held = stopped_run(scratch)
    # A second run in another working directory of the same tree: same stub, own staging.
    other = tree.root / "b" / "c2" / "work"
    other.mkdir(parents=True)
    try:
        second = subprocess.run(([RUNNER] if RUNNER else []) + [str(program("app/Dovrane")), VERSION],
                                cwd=other, capture_output=True, timeout=600)
        assert second.stdout == SUCCEEDED
        assert temporaries(tree.stub.parent) == [held]
    finally:
        os.kill(first.pid, signal.SIGCONT)
    out, _ = first.communicate(timeout=600)
    assert out == SUCCEEDED
    assert temporaries(tree.stub.parent) == []
    check_stamped(tree)
