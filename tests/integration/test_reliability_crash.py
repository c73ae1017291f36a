"""Crash safety of the stub: the packing run is killed with SIGKILL at many points while it
embeds a large archive (about 100 MB of incompressible data) into the stub and stamps its
version, and after every kill the stub is byte for byte either the file it was, the file
after the embedding, or the file after the stamping, and each of those is a valid image.

The kill points follow the run itself rather than a clock: a trial watches the stub's
folder and kills at a random moment inside one phase (reading before the first write,
writing the embedded stub, the pause, writing the stamped stub), so that the points are
spread over both updates whatever the machine's speed. Native build: a process under Wine
is not killed in one step."""
import concurrent.futures
import hashlib
import os
import random
import shutil
import subprocess
import time

import pefile
import pytest

from conftest import BUILD, program
from test_reliability import SUCCEEDED, Tree

pytestmark = pytest.mark.skipif(BUILD != "native", reason="native build only: SIGKILL of a Wine process is not one step")

PAYLOAD_FILES = 4
PAYLOAD_BYTES = 26 * 1024 * 1024  # per file: 104 MiB in all, incompressible
KILLS = 60
PARALLEL = 6
VERSION = "2.3.0.1"
PHASES = ("read", "embed", "pause", "stamp")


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


def stub_key(path):
    st = os.stat(path)
    return st.st_ino, st.st_mtime_ns, st.st_size


class Watch:
    """Follows one run of the tool through its two updates of the stub."""

    def __init__(self, tree, args):
        self.tree = tree
        self.start = time.monotonic()
        self.proc = subprocess.Popen([str(program("app/Dovrane"))] + list(args), cwd=tree.work,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.events = {}  # "zip", "write1", "commit1", "write2", "commit2" -> seconds since start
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
    assert watch.proc.stdout.read() == SUCCEEDED
    assert set(watch.events) == {"zip", "write1", "commit1", "write2", "commit2"}, watch.events
    return watch.events


def trial(tree, phase, fraction, timing):
    """Kills the run at `fraction` of `phase`; returns what the kill interrupted."""
    watch = Watch(tree, [VERSION])
    write1 = timing["commit1"] - timing["write1"]
    write2 = timing["commit2"] - timing["write2"]
    pause = timing["write2"] - timing["commit1"]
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
            elif phase == "embed" and "write1" in ev:
                deadline = ev["write1"] + fraction * write1 * 0.5
            elif phase == "pause" and "commit1" in ev:
                deadline = ev["commit1"] + fraction * pause
            elif phase == "stamp" and "write2" in ev:
                deadline = ev["write2"] + fraction * write2 * 0.5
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


def test_a_killed_run_leaves_the_old_stub_or_a_new_one(scratch, payload):
    # The three files a stub may be: as built, embedded, embedded and stamped. The archive
    # holds files only, whose times the staging copy keeps, so every run makes the same one.
    reference = prepare(scratch / "reference", payload)
    states = {digest(reference.stub): "original"}
    proc = subprocess.run([str(program("app/Dovrane"))], cwd=reference.work, capture_output=True, timeout=600)
    assert proc.stdout == SUCCEEDED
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
    # Spread over both updates: kills while each of the two new stubs was being written.
    for phase in ("embed", "stamp"):
        assert sum(1 for r in mid_write if r[0] == phase) >= 5, summary
    assert {"original", "embedded"} <= seen, summary
