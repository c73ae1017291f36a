"""Fault tests of the whole packing run: a full disk while the staging folder, the archive, the
stub's new file or the output is written; a read-only stub, a stub on a read-only file system,
a read-only output folder; a stub that is not a PE file, truncated or corrupted. Each gives
its status line and exit code -1, never the success line, and leaves the packing list and the
product files unchanged (and the stub too, wherever the run had not yet updated it).

Full disks and read-only file systems are small tmpfs and read-only bind mounts in a mount
namespace of this test process's own (root). They are native only: Wine's server, which opens
the files of a program under Wine, lives outside that namespace."""
import ctypes
import hashlib
import os
import shutil
import struct

import pefile
import pytest

from conftest import BUILD, exit_code
from test_reliability import (COLLECT_FAILED, COPY_FAILED, EMBED_FAILED, EOL, STUB_FIXTURE, SUCCEEDED,
                              ZIP_FAILED, Tree, embedded_archive)

CLONE_NEWNS = 0x00020000
MS_RDONLY, MS_REMOUNT, MS_BIND, MS_REC, MS_PRIVATE = 1, 32, 4096, 16384, 1 << 18
MNT_DETACH = 2
libc = ctypes.CDLL(None, use_errno=True)
_namespace = []


def private_mounts():
    """Moves this process into a mount namespace of its own, once; the reason when it cannot."""
    if not _namespace:
        if BUILD != "native":
            _namespace.append("native build only: Wine's server opens files outside the namespace")
        elif os.geteuid() != 0:
            _namespace.append("needs root for a mount namespace and tmpfs")
        elif libc.unshare(CLONE_NEWNS) != 0:
            _namespace.append("unshare(CLONE_NEWNS): " + os.strerror(ctypes.get_errno()))
        elif libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
            _namespace.append("making / private: " + os.strerror(ctypes.get_errno()))
        else:
            _namespace.append("")
    return _namespace[0]


def mount(source, target, fstype, flags, data=None):
    if libc.mount(source, str(target).encode(), fstype, flags, data) != 0:
        raise OSError(ctypes.get_errno(), "mount %s" % target)


@pytest.fixture
def mounts():
    """mounts.tmpfs(folder, size) and mounts.read_only(folder); undone after the test."""
    reason = private_mounts()
    if reason:
        pytest.skip(reason)
    done = []

    class Mounts:
        @staticmethod
        def tmpfs(folder, size):
            folder.mkdir(parents=True, exist_ok=True)
            mount(b"tmpfs", folder, b"tmpfs", 0, b"size=" + size.encode())
            done.append(folder)

        @staticmethod
        def read_only(folder):
            mount(str(folder).encode(), folder, None, MS_BIND)
            done.append(folder)
            mount(None, folder, None, MS_BIND | MS_REMOUNT | MS_RDONLY)

    yield Mounts
    for folder in reversed(done):
        libc.umount2(str(folder).encode(), MNT_DETACH)


def inputs(tree):
    """What the run must leave as it is: the packing list and every product file."""
    files = {tree.list: tree.list.read_bytes()}
    for folder, _, names in os.walk(tree.payload):
        for n in names:
            path = os.path.join(folder, n)
            with open(path, "rb") as f:
                files[path] = hashlib.sha256(f.read()).hexdigest()
    return files


def product(tree, megabytes):
    """Two incompressible product files of megabytes/2 MiB each, listed at the top."""
    for i in range(2):
        (tree.payload / ("part%d.bin" % i)).write_bytes(os.urandom(megabytes * 512 * 1024))
    tree.write_list([("file", "part0.bin", "\\"), ("file", "part1.bin", "\\")])


def expect_failure(tree, proc, before, line=None, prefix=None, stub=None):
    assert SUCCEEDED not in proc.stdout
    if line is not None:
        assert proc.stdout == line
    if prefix is not None:
        assert proc.stdout.startswith(prefix) and proc.stdout.endswith(EOL), proc.stdout
        assert proc.stdout.count(b"\n") == 1
    assert exit_code(proc) == -1
    assert inputs(tree) == before
    if stub is not None:
        assert tree.stub.read_bytes() == stub, "the stub changed"
    assert not tree.output.exists()


def test_full_disk_while_writing_the_staging_folder(scratch, mounts):
    tree = Tree(scratch / "a", work=False)
    product(tree, 3)
    mounts.tmpfs(tree.work.parent, "1m")
    tree.work.mkdir(parents=True)
    before, stub = inputs(tree), tree.stub.read_bytes()
    proc = tree.run("2.3.0.1")
    expect_failure(tree, proc, before, prefix=COLLECT_FAILED + b"copy file failure -[src] ", stub=stub)


def test_full_disk_while_writing_the_archive(scratch, mounts):
    tree = Tree(scratch / "a", work=False)
    product(tree, 3)
    mounts.tmpfs(tree.work.parent, "4m")  # room for the staging copy, not for the archive too
    tree.work.mkdir(parents=True)
    before, stub = inputs(tree), tree.stub.read_bytes()
    proc = tree.run("2.3.0.1")
    expect_failure(tree, proc, before, line=ZIP_FAILED, stub=stub)


def test_full_disk_beside_the_stub(scratch, mounts):
    """The embedded stub is written as a new file beside the old one: no room for it, no change."""
    tree = Tree(scratch / "a", stub=None)
    product(tree, 3)
    mounts.tmpfs(tree.stub.parent, "1m")
    shutil.copyfile(STUB_FIXTURE, tree.stub)
    before, stub = inputs(tree), tree.stub.read_bytes()
    proc = tree.run("2.3.0.1")
    expect_failure(tree, proc, before, line=EMBED_FAILED, stub=stub)
    assert os.listdir(tree.stub.parent) == ["Mirekast.exe"], "a temporary file was left"


def test_full_disk_while_writing_the_output(scratch, mounts):
    tree = Tree(scratch / "a")
    product(tree, 3)
    mounts.tmpfs(tree.root / "setup_pkg", "1m")
    before = inputs(tree)
    proc = tree.run("2.3.0.1")
    expect_failure(tree, proc, before, line=COPY_FAILED)
    assert os.listdir(tree.output_folder) == [], "a part of the output was left"
    # The stub was updated in its build folder before the copy, as the run does.
    with embedded_archive(tree.stub) as z:
        assert sorted(z.namelist()) == ["part0.bin", "part1.bin"]


def test_read_only_output_folder(scratch, mounts):
    tree = Tree(scratch / "a")
    tree.output_folder.mkdir(parents=True)
    mounts.read_only(tree.output_folder)
    before = inputs(tree)
    proc = tree.run("2.3.0.1")
    expect_failure(tree, proc, before, line=COPY_FAILED)
    assert os.listdir(tree.output_folder) == []


def test_stub_on_a_read_only_file_system(scratch, mounts):
    tree = Tree(scratch / "a")
    mounts.read_only(tree.stub.parent)
    before, stub = inputs(tree), tree.stub.read_bytes()
    proc = tree.run("2.3.0.1")
    expect_failure(tree, proc, before, line=EMBED_FAILED, stub=stub)


def test_read_only_stub(scratch):
    """The read-only attribute, as a checkout from version control leaves it."""
    tree = Tree(scratch / "a")
    os.chmod(tree.stub, 0o444)
    before, stub = inputs(tree), tree.stub.read_bytes()
    proc = tree.run("2.3.0.1")
    expect_failure(tree, proc, before, line=EMBED_FAILED, stub=stub)
    assert os.stat(tree.stub).st_mode & 0o777 == 0o444


def resource_table_offset(data):
    pe = pefile.PE(data=data, fast_load=True)
    rva = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress
    return pe.get_offset_from_rva(rva)


def corrupt(kind, data):
    data = bytearray(data)
    pe_offset = struct.unpack_from("<I", data, 0x3C)[0]
    if kind == "not a PE file":
        return b"@echo off\r\necho this is no installer\r\n"
    if kind == "empty":
        return b""
    if kind == "truncated headers":
        return bytes(data[:pe_offset + 30])
    if kind == "truncated sections":
        return bytes(data[:len(data) // 2])
    if kind == "PE offset past the end":
        struct.pack_into("<I", data, 0x3C, len(data) + 0x1000)
    elif kind == "resource directory loops":
        # The first type entry points back at the root table.
        root = resource_table_offset(bytes(data))
        struct.pack_into("<I", data, root + 16 + 4, 0x80000000)
    elif kind == "resource directory out of range":
        root = resource_table_offset(bytes(data))
        struct.pack_into("<I", data, root + 16 + 4, 0x80000000 | 0x7FFFFFF0)
    elif kind == "section data past the end":
        sections = pe_offset + 24 + struct.unpack_from("<H", data, pe_offset + 20)[0]
        struct.pack_into("<I", data, sections + 16, 0x7FFFFFFF)  # SizeOfRawData of the first
    return bytes(data)


@pytest.mark.parametrize("kind", [
    "not a PE file", "empty", "truncated headers", "truncated sections", "PE offset past the end",
    "resource directory loops", "resource directory out of range", "section data past the end",
])
def test_a_stub_that_cannot_be_edited_is_left_as_it_is(scratch, kind):
    tree = Tree(scratch / "a")
    tree.stub.write_bytes(corrupt(kind, tree.stub.read_bytes()))
    before, stub = inputs(tree), tree.stub.read_bytes()
    proc = tree.run("2.3.0.1")
    expect_failure(tree, proc, before, line=EMBED_FAILED, stub=stub)
    assert os.listdir(tree.stub.parent) == ["Mirekast.exe"]
