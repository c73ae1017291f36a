"""Folder walks over trees with symbolic links to folders (built here, since the unit
tests speak only Win32): a walk never enters a linked folder, so it never loops and never
reaches outside the tree it was given."""
import os

import pytest

from conftest import BUILD, run

# Wine 8 resolves a Unix symbolic link to its target before it deletes: DeleteFileA of a file
# link deletes the target file, and RemoveDirectoryA of a folder link removes the target
# folder when it is empty. Windows (and our layer) remove the link.
WINE_DELETES_TARGETS = "Wine 8 deletes a link's target instead of the link"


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


def add_file_links(root):
    os.symlink("../../outside/keep.bin", root / "tree" / "sub" / "file-link")
    os.symlink("nowhere", root / "tree" / "sub" / "dangling")


def test_size_counts_no_linked_folder(scratch):
    make_linked_tree(scratch)
    assert fstree(scratch, "size", "tree") == ["30"]


def test_size_counts_file_links_as_nothing(scratch):
    if BUILD == "win32":
        pytest.skip("Wine 8 lists a file link as an ordinary file, with its target's size")
    make_linked_tree(scratch)
    add_file_links(scratch)
    assert fstree(scratch, "size", "tree") == ["30"]


def test_delete_removes_every_link_and_keeps_their_targets(scratch):
    if BUILD == "win32":
        pytest.skip(WINE_DELETES_TARGETS)
    make_linked_tree(scratch)
    add_file_links(scratch)
    (scratch / "empty-target").mkdir()
    os.symlink("../../empty-target", scratch / "tree" / "sub" / "to-empty")
    assert fstree(scratch, "delete", "tree") == ["ok"]
    assert not os.path.lexists(scratch / "tree")
    assert (scratch / "outside" / "keep.bin").read_bytes() == b"k" * 1000
    assert (scratch / "empty-target").is_dir()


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


def test_output_folder_below_a_dangling_link_is_path_not_found(scratch):
    # Windows follows the link to its missing target: the path to the new folder is not
    # found (3). Wine 8 answers 183 (already exists), as though the link were the folder.
    if BUILD == "win32":
        pytest.skip("Wine 8 answers 183 for a folder below a dangling link")
    os.symlink("nowhere", scratch / "setup_pkg")
    assert fstree(scratch, "create", "setup_pkg\\output\\") == ["failed", "3"]
    assert not os.path.lexists(scratch / "nowhere")
