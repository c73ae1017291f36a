"""Folder walks over trees with symbolic links to folders (built here, since the unit
tests speak only Win32): a walk never enters a linked folder, so it never loops and never
reaches outside the tree it was given."""
import os

from conftest import run


def fstree(cwd, *args):
    proc = run("tools/fstree", args, cwd=cwd, timeout=120)
    return proc.stdout.decode("ascii", "replace").split()


def make_linked_tree(root):
    (root / "outside").mkdir()
    (root / "outside" / "keep.bin").write_bytes(b"k" * 1000)
    tree = root / "tree"
    (tree / "sub").mkdir(parents=True)
    (tree / "a.txt").write_bytes(b"a" * 10)
    (tree / "sub" / "b.txt").write_bytes(b"b" * 20)
    os.symlink("../outside", tree / "zlink")  # met after sub
    os.symlink("..", tree / "sub" / "loop")  # back to tree itself


def test_size_counts_no_linked_folder(scratch):
    make_linked_tree(scratch)
    assert fstree(scratch, "size", "tree") == ["30"]


def test_copy_refuses_linked_folders_and_stops(scratch):
    make_linked_tree(scratch)
    assert fstree(scratch, "copy", "tree", "out") == ["failed"]
    # Nothing was copied through either link.
    assert not (scratch / "out" / "zlink").exists()
    assert not (scratch / "out" / "sub" / "loop").exists()


def test_delete_never_reaches_through_a_link(scratch):
    make_linked_tree(scratch)
    fstree(scratch, "delete", "tree")
    assert (scratch / "outside" / "keep.bin").read_bytes() == b"k" * 1000
    assert not (scratch / "tree" / "a.txt").exists()
    assert not (scratch / "tree" / "sub" / "b.txt").exists()
    # A linked folder named as the folder to delete goes as a link, if at all.
    os.symlink("outside", scratch / "top-link")
    fstree(scratch, "delete", "top-link")
    assert (scratch / "outside" / "keep.bin").exists()
