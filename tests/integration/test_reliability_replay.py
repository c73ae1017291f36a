"""Replays PE inputs through the update of the fuzz target fuzz_pe_update (tools/peroundtrip
judges each by the target's own rules), and reads every image it lays out with pefile, an
independent reader: it must parse, and its resources must be the input's with exactly the
one change asked for. Inputs: the stub fixtures, the committed fuzz regressions, and
deterministic damage done here to the fixtures (cut files, flipped header and resource
bytes), each with every update."""
import random

import pefile
import pytest

from conftest import BUILD, FIXTURES, SOURCE, run

STUBS = ["stub_reloc", "stub_noreloc", "stub_overlay", "stub_zipres", "stub_nores", "stub_stripped"]
ZIPRES, NAMED_TYPE = "ZIPRES", "\u4e2d\u6587"


def payload(length, seed):
    return bytes((i * 31 + seed) % 251 for i in range(length))


def leaves(data):
    """(type, name, language) -> bytes as pefile reads them; None when it cannot."""
    try:
        pe = pefile.PE(data=data)
    except pefile.PEFormatError:
        return None
    try:
        out = {}
        if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
            return out
        for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            tk = str(t.name) if t.name is not None else t.id
            for n in getattr(t, "directory", None) and t.directory.entries or []:
                nk = str(n.name) if n.name is not None else n.id
                for lang in getattr(n, "directory", None) and n.directory.entries or []:
                    d = lang.data.struct
                    out[(tk, nk, lang.id)] = pe.get_data(d.OffsetToData, d.Size) if d.Size else b""
        return out
    finally:
        pe.close()


def expected(before, control):
    """The resources after the update that the input's last byte asks for (pe_roundtrip.h)."""
    op, length = control % 5, control * 37 % 3000
    after = dict(before)
    if op == 0:
        after[(ZIPRES, 109, 2052)] = payload(length, control)
    elif op == 1:
        if (ZIPRES, 109, 2052) in after:
            del after[(ZIPRES, 109, 2052)]
        else:
            return None  # some other leaf goes: checked by count only
    elif op == 2:
        after[(16, 1, 0x0804)] = payload(length | 4, control)
    elif op == 3:
        after[(NAMED_TYPE, "NAMED", 1033)] = payload(length, control)
    else:
        after = {}
    return after


def damaged(data, rng):
    data = bytearray(data)
    kind = rng.randrange(4)
    if kind == 0:
        return bytes(data[:rng.randrange(64, len(data))])
    spots = (0x3C, 0x80, 0x200) if kind == 1 else (len(data) // 2, len(data) - 200, 0x400)
    for _ in range(rng.randrange(1, 6)):
        at = rng.randrange(max(0, min(spots) - 64), min(len(data), max(spots) + 256))
        data[at] ^= 1 << rng.randrange(8)
    return bytes(data)


def corpus():
    items = []
    for name in STUBS:
        data = (FIXTURES / (name + ".exe")).read_bytes()
        for op in range(5):
            items.append(("%s-op%d" % (name, op), data + bytes([0x50 + op])))
    for path in sorted((SOURCE / "fuzz" / "regressions" / "pe_update").glob("*")):
        items.append((path.name, path.read_bytes()))
    rng = random.Random(8)
    base = [(FIXTURES / (n + ".exe")).read_bytes() for n in STUBS[:3]]
    for i in range(40 if BUILD == "native" else 15):
        items.append(("damaged-%d" % i, damaged(rng.choice(base), rng) + bytes([rng.randrange(256)])))
    return items


def test_laid_out_images_read_back_with_pefile(scratch):
    items = corpus()
    (scratch / "in").mkdir()
    (scratch / "out").mkdir()
    for i, (_, data) in enumerate(items):
        (scratch / "in" / str(i)).write_bytes(data)
    args = ["out"] + ["in\\%d" % i for i in range(len(items))]
    proc = run("tools/peroundtrip", args, cwd=scratch, timeout=600)
    lines = proc.stdout.decode("utf-8", "replace").replace("\r", "").splitlines()
    assert len(lines) == len(items), proc.stdout
    laid_out = 0
    for line in lines:
        n, verdict = line.split(" ", 2)[:2]
        name, data = items[int(n)]
        assert verdict in ("laid-out", "refused"), "%s: %s" % (name, line)
        if verdict == "refused":
            continue
        laid_out += 1
        out = (scratch / "out" / (n + ".exe")).read_bytes()
        got = leaves(out)
        assert got is not None, "%s: pefile cannot read the laid-out image" % name
        before = leaves(data)
        if before is None:
            continue
        want = expected(before, data[-1])
        if want is None:
            assert len(got) == max(0, len(before) - 1), name
        else:
            assert got == want, name
    # Every fixture with every update, at least.
    assert laid_out >= 5 * len(STUBS)
