"""A stub path that is a symbolic link, in both builds: the run's updates replace the file the
path names, so the link becomes a regular file holding the embedded and stamped stub, and
the file the link pointed at stays byte for byte as it was; nothing is written in the folder
it lies in. The links are made natively (os.symlink): Wine 8 shows a Unix link to a file as
that file (attributes 0x20, no reparse point, the target's size) and a dangling one as a
missing file (error 2), so the win32 build meets the same links the native one does."""
import hashlib
import os

import pefile
import pytest

from test_reliability import EMBED_FAILED, SUCCEEDED, Tree, embedded_archive


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def state(folder):
    """Every entry below a folder: size, last-write time and hash (links as their text)."""
    seen = {}
    for parent, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(parent, name)
            st = os.lstat(path)
            if os.path.islink(path):
                seen[os.path.relpath(path, folder)] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                seen[os.path.relpath(path, folder)] = None
            else:
                seen[os.path.relpath(path, folder)] = (st.st_size, st.st_mtime_ns, digest(path))
    return seen


# Where the link points, from the stub's folder: (name of the case, link text maker).
LINKS = [
    ("beside", lambda tree: "real-Mirekast.exe"),
    ("other folder", lambda tree: os.path.join("..", "..", "..", "elsewhere", "Mirekast.exe")),
    ("absolute", lambda tree: str(tree.root / "elsewhere" / "Mirekast.exe")),
]


@pytest.mark.parametrize("case,link_text", LINKS, ids=[c for c, _ in LINKS])
def test_a_stub_that_is_a_link_is_replaced_and_its_target_kept(scratch, case, link_text):
    tree = Tree(scratch / "t")
    text = link_text(tree)
    pointed = (tree.stub.parent / text).resolve()
    pointed.parent.mkdir(parents=True, exist_ok=True)
    os.replace(tree.stub, pointed)
    os.symlink(text, tree.stub)
    original = digest(pointed)
    # The stub's folder without the link, and the folder the link points into.
    watched = {folder: state(folder) for folder in {pointed.parent, tree.stub.parent}}

    proc = tree.run("2.3.0.1")
    assert proc.stdout == SUCCEEDED
    assert not os.path.islink(tree.stub) and tree.stub.is_file()
    assert digest(pointed) == original
    for folder, before in watched.items():
        after = state(folder)
        after.pop(os.path.relpath(tree.stub, folder), None)
        before = dict(before)
        before.pop(os.path.relpath(tree.stub, folder), None)
        assert after == before, folder
    pe = pefile.PE(str(tree.stub))
    try:
        assert pe.VS_FIXEDFILEINFO[0].FileVersionMS == 0x00020003
    finally:
        pe.close()
    with embedded_archive(tree.stub) as z:
        assert z.read("readme.txt") == b"Tarvolin\r\n"
    assert digest(tree.output) == digest(tree.stub)


def test_a_dangling_link_as_stub_creates_nothing_where_it_points(scratch):
    tree = Tree(scratch / "t")
    os.remove(tree.stub)
    missing = tree.root / "elsewhere" / "Mirekast.exe"
    missing.parent.mkdir(parents=True)
    os.symlink(str(missing), tree.stub)
    proc = tree.run("2.3.0.1")
    assert proc.stdout == EMBED_FAILED  # the update cannot begin on a missing file
    assert os.path.islink(tree.stub) and os.readlink(tree.stub) == str(missing)
    assert os.listdir(missing.parent) == []
    assert sorted(os.listdir(tree.stub.parent)) == ["Mirekast.exe"]
