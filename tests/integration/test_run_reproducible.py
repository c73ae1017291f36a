"""The same product tree and packing list give the same setup program, byte for byte: on a
second run a few seconds later, and from a copy of the tree (with its times) elsewhere.
Folder entries carry their source folders' times (folders that only a destdir makes, the
packing list's time); nothing in the archive depends on when or where the run happened."""
import os
import shutil
import time

from test_run import SUCCEEDED, Tree, archive_tree, embedded_archive, line

LIST = (b"<Package><FileList>"
        b'<dir name="plugins" source="..\\..\\..\\bin\\x86\\Release\\" destdir="\\bin\\"/>'
        b'<file name="Mirekast.dll" source="..\\..\\..\\bin\\x86\\Release\\" destdir="\\bin\\"/>'
        b'<file name="readme.txt" source="..\\..\\..\\docs\\" destdir="\\doc\\en\\"/>'
        b'<dir name="empty" source="..\\..\\..\\docs\\" destdir="\\"/>'
        b'<file name="p1.dll" source="..\\..\\..\\bin\\x86\\Release\\plugins\\" destdir="\\bin\\plugins\\sub\\"/>'
        b"</FileList></Package>")


def product_tree(scratch):
    tree = Tree(scratch, packing_list=LIST)
    (tree.root / "docs" / "empty").mkdir()
    (tree.root / "bin" / "x86" / "Release" / "plugins" / "sub" / "deeper").mkdir()
    # Times of the product, well in the past and apart from each other.
    stamp = 1600000000
    for folder, _, _ in sorted(os.walk(tree.root), reverse=True):
        os.utime(folder, (stamp, stamp))
        stamp -= 3600
    return tree


def test_a_second_run_gives_the_same_setup_program(scratch):
    tree = product_tree(scratch)
    assert tree.run("2.3.0.1") == (line(SUCCEEDED), 0)
    assert tree.err == b""
    first = tree.output.read_bytes()
    time.sleep(2.5)  # past the two-second steps of zip times
    assert tree.run("2.3.0.1") == (line(SUCCEEDED), 0)
    assert tree.err == b""
    assert tree.output.read_bytes() == first


def test_a_copy_of_the_tree_elsewhere_gives_the_same_archive(scratch):
    tree = product_tree(scratch / "one")
    copy_root = scratch / "two" / "a"
    shutil.copytree(tree.root, copy_root, symlinks=True)  # times kept, folders after content
    copy = Tree.__new__(Tree)
    copy.__dict__.update({k: copy_root / v.relative_to(tree.root) if hasattr(v, "relative_to")
                          and str(v).startswith(str(tree.root)) else v
                          for k, v in tree.__dict__.items()})
    assert tree.run() == (line(SUCCEEDED), 0)
    assert tree.err == b""
    time.sleep(2.5)
    assert copy.run() == (line(SUCCEEDED), 0)
    assert copy.err == b""
    assert embedded_archive(copy.output) == embedded_archive(tree.output)


def test_the_archive_is_the_same_on_one_processor_and_holds_what_a_later_entry_copied_over(
        scratch):
    """With processors to spare, staged files are deflated while the copy still runs; a
    later entry that copies other bytes of the same size over some of them must still see
    its own bytes packed, and the archive is the one a run on one processor writes."""
    packing_list = (b"<Package><FileList>"
                    b'<dir name="lib" source="..\\..\\..\\product\\" destdir="\\"/>'
                    b'<dir name="lib" source="..\\..\\..\\patch\\" destdir="\\"/>'
                    b"</FileList></Package>")
    tree = Tree(scratch, packing_list=packing_list)
    files = {}
    for i in range(600):
        name = "lib\\m%d\\f%d.txt" % (i % 11, i)
        files[name] = (b"line %d of the module\r\n" % i) * (1 + i % 50)
        tree.write(tree.root / "product" / name.replace("\\", "/"), files[name])
    for name in sorted(files)[::5]:
        data = bytearray(files[name])
        data[len(data) // 2] ^= 0x5A
        files[name] = bytes(data)
        tree.write(tree.root / "patch" / name.replace("\\", "/"), files[name])
    archives = []
    for pin in ((), ("taskset", "-c", "0")):
        tree.run_as = pin
        assert tree.run("2.3.0.1") == (line(SUCCEEDED), 0)
        assert tree.err == b""
        archives.append(embedded_archive(tree.output))
    assert archives[0] == archives[1]
    packed = archive_tree(archives[0])
    assert {name: data for name, data in packed.items() if data is not None} == files
