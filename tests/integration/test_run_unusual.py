"""The whole run on packing lists and source trees that are legal but unusual: paths that
climb out of the staging folder, destinations that name Windows devices or pass the
system's 260-byte path buffers, entries without values, lists nested deep enough to break
a recursive parser, special files in a source tree, read-only and linked leftovers at the
run's own places.
Every case checks the status line byte for byte, the exit code, and that nothing outside
the run's own places changed: a snapshot of the whole tree around the run (names, kinds,
sizes, times, hashes and link targets) before and after."""
import hashlib
import os
import socket
import stat

import pytest

from conftest import BUILD
from test_run import (COLLECT_FAILED, COPY_FAILED, ERR_EOL, LISTED_TREE, SUCCEEDED, ZIP_FAILED, Tree,
                      archive_tree, assert_err, embedded_archive, err_line, line)

NOBODY = 65534

LIST_HEAD = b"<Package><FileList>"
LIST_TAIL = b"</FileList></Package>"


def packing_list(*entries):
    return LIST_HEAD + b"".join(entries) + LIST_TAIL


def entry(kind, name, source, destdir):
    return b'<%s name="%s" source="%s" destdir="%s"/>' % (kind, name, source, destdir)


README = entry(b"file", b"readme.txt", b"..\\..\\..\\docs\\", b"\\")
RELEASE = b"..\\..\\..\\bin\\x86\\Release\\"


def snapshot(top, skip=()):
    """path -> what lstat and the bytes say of it, for everything below `top` except the
    paths in `skip` (and what is below them). Folder times are left out for the folders
    the run itself creates or removes entries in."""
    skip = {os.path.normpath(s) for s in skip}
    seen = {}
    for folder, dirs, files in os.walk(top):
        for name in sorted(dirs + files):
            path = os.path.join(folder, name)
            if os.path.normpath(path) in skip:
                if name in dirs:
                    dirs.remove(name)
                continue
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                seen[path] = ("link", os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                seen[path] = ("folder", info.st_mode)
            elif stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                seen[path] = ("file", info.st_size, info.st_mtime_ns, info.st_mode, digest)
            else:
                seen[path] = ("special", info.st_mode)
    return seen


class Run:
    """One tree around the run, its snapshot before, and what the run said."""

    def __init__(self, scratch, packing=None):
        self.scratch = scratch
        self.tree = Tree(scratch, packing_list=packing if packing is not None else
                         packing_list(README))
        # A place outside the source tree, where links lead.
        self.elsewhere = scratch / "elsewhere"
        self.elsewhere.mkdir()
        (self.elsewhere / "kept.txt").write_bytes(b"not the run's")

    def go(self, *args, changed=()):
        """Runs and checks that nothing but the run's own places (and `changed`) moved."""
        t = self.tree
        own = [t.staging, t.archive, *changed]
        before = snapshot(self.scratch, own)
        self.out, self.code = t.run(*args)
        after = snapshot(self.scratch, own)
        assert after == before
        # A failure says why on standard error, in one line; a success says nothing there.
        assert (t.err == b"") == (self.code == 0), t.err
        assert t.err.count(b"\n") <= 1, t.err
        return self


def outside(path):
    return line(COLLECT_FAILED + "dest outside staging folder -[dst] " + path)


# --- Destinations that climb out of the staging folder -----------------------------------

@pytest.mark.parametrize("kind, name, destdir, shown", [
    (b"file", b"readme.txt", b"\\..\\..\\..\\..\\x\\", "..\\Main\\..\\..\\..\\..\\x\\readme.txt"),
    (b"file", b"..\\..\\..\\bin\\x86\\Release_Inst\\Mirekast.exe", b"\\",
     "..\\Main\\..\\..\\..\\bin\\x86\\Release_Inst\\Mirekast.exe"),  # the stub
    (b"file", b"..\\..\\..\\misc\\Mirekast\\Dovrane\\packing.xml", b"\\",
     "..\\Main\\..\\..\\..\\misc\\Mirekast\\Dovrane\\packing.xml"),  # the list itself
    (b"dir", b"plugins", b"\\..\\work\\", "..\\Main\\..\\work\\plugins"),  # the working folder
    (b"file", b"readme.txt", b"", "..\\Mainreadme.txt"),  # beside the staging folder
    (b"dir", b"plugins", b"\\..\\Main2\\", "..\\Main\\..\\Main2\\plugins"),
], ids=["destdir", "onto-the-stub", "onto-the-list", "into-the-working-folder", "beside",
        "sibling-prefix"])
def test_a_destination_outside_the_staging_folder_fails_the_entry(scratch, kind, name, destdir, shown):
    source = b"..\\..\\..\\docs\\" if name == b"readme.txt" else RELEASE
    r = Run(scratch, packing_list(README, entry(kind, name, source, destdir))).go()
    assert (r.out, r.code) == (outside(shown), -1)
    assert r.tree.stub.read_bytes() == r.tree.stub_before


def success_places(tree):
    return [tree.stub, tree.root / "setup_pkg"]


def windows_length(path):
    """The length of a native path's full Windows form: "C:" natively, "Z:" under Wine."""
    return len("C:" + str(path))


# --- Destinations that name a Windows device ------------------------------------------------

@pytest.mark.parametrize("kind, name, destdir", [
    (b"file", b"NUL", b"\\"),
    (b"file", b"nul.txt", b"\\bin\\"),
    (b"file", b"readme.txt", b"\\AUX\\"),
    (b"file", b"con.txt", b"\\"),
    (b"file", b"LPT1", b"\\"),
    (b"file", b"Com9.Log", b"\\"),
    (b"file", b"CONIN$", b"\\"),
    (b"file", b"conout$.txt", b"\\x\\"),
    (b"file", b"prn. .txt", b"\\"),
    (b"dir", b"plugins", b"\\lpt9...\\"),
    (b"file", b"readme.txt", b"\\nul\\..\\"),
], ids=["NUL", "nul.txt", "AUX-folder", "con.txt", "LPT1", "case-and-extension", "CONIN$",
        "CONOUT$-extension", "trailing-dot-and-space", "dir-into-trailing-dots", "folded-away"])
def test_a_destination_that_names_a_device_fails_the_entry(scratch, kind, name, destdir):
    source = RELEASE if kind == b"dir" else b"..\\..\\..\\docs\\"
    shown = "..\\Main" + (destdir + name).decode()
    r = Run(scratch, packing_list(README, entry(kind, name, source, destdir))).go()
    assert (r.out, r.code) == (line(COLLECT_FAILED + "dest names a device -[dst] " + shown), -1)
    assert r.tree.err == err_line("staging copy", "cannot copy to %s: a Windows device name: "
                                  "The filename, directory name, or volume label syntax is "
                                  "incorrect. (123)" % shown)
    assert r.tree.stub.read_bytes() == r.tree.stub_before


@pytest.mark.parametrize("name", ["Nul.txt", "aux", "COM1.log"])
def test_a_device_name_inside_a_copied_folder_fails_the_staging_copy(scratch, name):
    """A copy to such a name would write to the device on Windows (and Wine opens the
    device even to read a Unix file of that name), so the folder copy refuses it in both
    builds before it opens anything, as a file or as a folder."""
    r = Run(scratch, packing_list(README, entry(b"dir", b"plugins", RELEASE, b"\\bin\\")))
    sub = r.tree.root / "bin" / "x86" / "Release" / "plugins" / "sub"
    if name == "aux":
        r.tree.write(sub / name / "inside.txt", b"x")
    else:
        r.tree.write(sub / name, b"x")
    r.go()
    source = RELEASE.decode() + "plugins"
    assert (r.out, r.code) == (line(COLLECT_FAILED + "copy folder failure -[src] " + source +
                                    " -[dst] ..\\Main\\bin\\plugins"), -1)
    assert r.tree.err == err_line("staging copy", "cannot copy %s to ..\\Main\\bin\\plugins: "
                                  "The filename, directory name, or volume label syntax is "
                                  "incorrect. (123)" % source)
    assert not r.tree.archive.exists()
    assert r.tree.stub.read_bytes() == r.tree.stub_before


# --- Destinations past the system's path buffers --------------------------------------------

def long_destdir(tree, folder_length):
    """A destdir whose folder has a full path of `folder_length` bytes."""
    room = folder_length - windows_length(tree.staging) - 1
    assert 0 < room < 256, "the work folder's path leaves no room for the case"
    return b"\\" + b"x" * room + b"\\"


FULL_PATH_PAST = "its full path does not fit in 260 bytes"
SEARCH_PAST = "a search of its folder's full path does not fit in 260 bytes"


@pytest.mark.parametrize("kind, name, folder_length, detail", [
    (b"file", b"readme.txt", 260 - len("\\readme.txt"), FULL_PATH_PAST),  # no room for the 0
    (b"file", b"r", 256, SEARCH_PAST),  # the file fits, "\\*.*" after its folder does not
    (b"dir", b"plugins", 256 - len("\\plugins"), SEARCH_PAST),
], ids=["file", "folder-of-a-file", "folder-entry"])
def test_a_destination_past_the_path_buffers_fails_the_entry(scratch, kind, name, folder_length,
                                                             detail):
    r = Run(scratch)
    destdir = long_destdir(r.tree, folder_length)
    source = RELEASE if kind == b"dir" else b"..\\..\\..\\docs\\"
    r.tree.write(r.tree.list, packing_list(README, entry(kind, name, source, destdir)))
    shown = "..\\Main" + (destdir + name).decode()
    r.go()
    assert (r.out, r.code) == (line(COLLECT_FAILED + "dest path too long -[dst] " + shown), -1)
    assert r.tree.err == err_line("staging copy", "cannot copy to %s: %s: The filename or extension "
                                  "is too long. (206)" % (shown, detail))
    assert not (r.tree.staging / destdir.decode().strip("\\")).exists()


@pytest.mark.parametrize("name, folder_length", [
    ("readme.txt", 259 - len("\\readme.txt")),  # the file's full path with its 0: 260 bytes
    ("r", 255),  # its folder's search with its 0, "\\*.*" included: 260 bytes
], ids=["file", "folder-of-a-file"])
def test_a_destination_that_just_fits_the_path_buffers_is_packed(scratch, name, folder_length):
    r = Run(scratch)
    destdir = long_destdir(r.tree, folder_length)
    r.tree.write(r.tree.root / "docs" / name, b"fits")
    r.tree.write(r.tree.list, packing_list(entry(b"file", name.encode(),
                                                 b"..\\..\\..\\docs\\", destdir)))
    r.go(changed=success_places(r.tree))
    assert (r.out, r.code) == (line(SUCCEEDED), 0)
    folder = destdir.decode()[1:]
    assert archive_tree(embedded_archive(r.tree.output)) == {folder: None, folder + name: b"fits"}


def test_a_folder_too_deep_to_search_fails_the_archive_naming_it(scratch):
    """A copied folder's empty subfolder of 256 bytes: the staging copy makes it without a
    search, the archive must search it and cannot."""
    r = Run(scratch, packing_list(README, entry(b"dir", b"plugins", RELEASE, b"\\")))
    room = 256 - windows_length(r.tree.staging / "plugins") - 1
    deep = r.tree.root / "bin" / "x86" / "Release" / "plugins" / ("e" * room)
    deep.mkdir()
    r.go()
    assert (r.out, r.code) == (line(ZIP_FAILED), -1)
    assert_err(r.tree, "archive", "cannot read the folder ",
               "\\Main\\plugins\\" + "e" * room + ": The filename or extension is too long. (206)")
    assert not r.tree.archive.exists()
    assert r.tree.stub.read_bytes() == r.tree.stub_before


# --- Entries without values -----------------------------------------------------------------

def test_an_entry_without_values_names_its_destination(scratch):
    r = Run(scratch, packing_list(README, b'<file other="x"/>')).go()
    assert (r.out, r.code) == (line(COLLECT_FAILED + "file not exist -[src]  -[dst] ..\\Main"), -1)
    assert r.tree.err == err_line("staging copy", "cannot find the source of ..\\Main: the entry "
                                  "names none: The system cannot find the file specified. (2)")


def test_a_destination_that_only_seems_to_climb_is_packed(scratch):
    r = Run(scratch, packing_list(
        entry(b"file", b"readme.txt", b"..\\..\\..\\docs\\", b"\\x\\..\\"),
        entry(b"dir", b"plugins", RELEASE, b"\\..\\MAIN\\bin\\")))
    r.go(changed=success_places(r.tree))
    assert (r.out, r.code) == (line(SUCCEEDED), 0)
    packed = archive_tree(embedded_archive(r.tree.output))
    assert packed["readme.txt"] == LISTED_TREE["readme.txt"]
    assert packed["bin\\plugins\\sub\\p2.dll"] == LISTED_TREE["bin\\plugins\\sub\\p2.dll"]


# --- Lists nested deep enough to break a recursive parser -----------------------------------

@pytest.mark.parametrize("levels", [300, 100000])
def test_a_list_nested_too_deep_is_unreadable(scratch, levels):
    deep = b"<x>" * levels + b"</x>" * levels
    r = Run(scratch, LIST_HEAD + README + b"</FileList>" + deep + b"</Package>").go()
    assert (r.out, r.code) == (line(COLLECT_FAILED), -1)
    assert r.tree.err == err_line("packing list", "cannot parse ..\\..\\..\\misc\\Mirekast\\"
                                  "Dovrane\\packing.xml: nested deeper than 256 elements: "
                                  "The data is invalid. (13)")


def test_a_list_nested_as_deep_as_allowed_is_packed(scratch):
    deep = b"<x>" * 254 + b"</x>" * 254  # 256 levels with the root and FileList's entry
    r = Run(scratch, LIST_HEAD + README + b"</FileList>" + deep + b"</Package>")
    r.go(changed=success_places(r.tree))
    assert (r.out, r.code) == (line(SUCCEEDED), 0)


# --- Special files in a source tree ---------------------------------------------------------

@pytest.mark.parametrize("kind", ["fifo", "socket"])
@pytest.mark.parametrize("as_entry", [b"dir", b"file"])
def test_a_special_file_in_a_source_fails_its_entry_at_once(scratch, kind, as_entry):
    r = Run(scratch, packing_list(README, entry(as_entry, b"plugins" if as_entry == b"dir" else b"pipe",
                                                RELEASE + (b"" if as_entry == b"dir" else b"plugins\\"),
                                                b"\\bin\\")))
    make_special(r.tree.root / "bin" / "x86" / "Release" / "plugins" / "pipe", kind)
    r.go()  # a run that blocked on the pipe would time out here
    if as_entry == b"dir":
        want = ("copy folder failure -[src] ..\\..\\..\\bin\\x86\\Release\\plugins "
                "-[dst] ..\\Main\\bin\\plugins")
    else:
        # The source is there (Wine's attribute query fails on it with 87, but its search
        # lists it) and its copy is refused (5), in both builds. Windows' own file systems
        # hold neither kind.
        want = ("copy file failure -[src] ..\\..\\..\\bin\\x86\\Release\\plugins\\pipe "
                "-[dst] ..\\Main\\bin\\pipe")
        assert r.tree.err.endswith(b" (5)" + ERR_EOL), r.tree.err
    assert (r.out, r.code) == (line(COLLECT_FAILED + want), -1)


# --- Leftovers at the run's own places ------------------------------------------------------

def test_a_stale_read_only_archive_is_replaced_and_removed(scratch):
    r = Run(scratch)
    r.tree.write(r.tree.archive, b"PK stale archive of an earlier run")
    os.chmod(r.tree.archive, 0o444)
    r.go(changed=success_places(r.tree))
    assert (r.out, r.code) == (line(SUCCEEDED), 0)
    assert not os.path.lexists(r.tree.archive)
    assert archive_tree(embedded_archive(r.tree.output)) == {"readme.txt": LISTED_TREE["readme.txt"]}


# Wine 8 shows a Unix link to a file as a plain file, does not see a dangling link, and its
# DeleteFileA and RemoveDirectoryA of a link remove the target. The win32 build finds such
# links itself (a handle on the path that is not where the path names it; a search that
# lists what the query does not see) and clears a file link by renaming a file of its own
# over it, which never follows it, as the native build removes it. A link to a folder
# cannot be removed there without reaching its target: the win32 build leaves it and its
# target alone, and the staging copy refuses to copy through it.
@pytest.mark.parametrize("place, kind", [
    ("staging", "folder"), ("staging", "file"), ("staging", "dangling"),
    ("archive", "file"), ("archive", "folder"), ("archive", "dangling"),
])
def test_a_link_at_a_temporary_place_is_removed_and_never_written_through(scratch, place, kind):
    r = Run(scratch)
    target = {"folder": r.elsewhere, "file": r.elsewhere / "kept.txt",
              "dangling": r.elsewhere / "missing"}[kind]
    (r.elsewhere / "empty").mkdir()
    link = r.tree.staging if place == "staging" else r.tree.archive
    link.parent.mkdir(parents=True, exist_ok=True)
    os.symlink(target, link)
    r.go(changed=success_places(r.tree))
    if BUILD == "win32" and kind == "folder":
        # Left as it is: the staging copy refuses the destination behind it, and nothing
        # reaches the folder it leads to.
        assert os.readlink(link) == str(target)
        if place == "staging":
            assert (r.out, r.code) == (outside("..\\Main\\readme.txt"), -1)
        else:
            assert (r.out, r.code) == (line(ZIP_FAILED), -1)
        assert r.tree.stub.read_bytes() == r.tree.stub_before
        return
    assert (r.out, r.code) == (line(SUCCEEDED), 0)
    assert not os.path.lexists(link)
    # What the link led to is neither packed nor changed (the snapshot covers "elsewhere").
    assert archive_tree(embedded_archive(r.tree.output)) == {"readme.txt": LISTED_TREE["readme.txt"]}


# The same, with a link to a folder that is empty: Wine's RemoveDirectoryA of the link would
# remove that folder.
def test_a_link_to_an_empty_folder_at_the_staging_place_leaves_the_folder(scratch):
    r = Run(scratch)
    (r.elsewhere / "empty").mkdir()
    r.tree.staging.parent.mkdir(parents=True, exist_ok=True)
    os.symlink(r.elsewhere / "empty", r.tree.staging)
    r.go(changed=success_places(r.tree))
    assert (r.elsewhere / "empty").is_dir()
    if BUILD == "win32":
        assert (r.out, r.code) == (outside("..\\Main\\readme.txt"), -1)
    else:
        assert (r.out, r.code) == (line(SUCCEEDED), 0)
        assert not os.path.lexists(r.tree.staging)


@pytest.mark.parametrize("kind", ["file", "dangling"])
def test_an_output_that_is_a_link_is_replaced_by_the_setup_program(scratch, kind):
    r = Run(scratch)
    r.tree.output.parent.mkdir(parents=True)
    os.symlink(r.elsewhere / ("kept.txt" if kind == "file" else "missing"), r.tree.output)
    r.go(changed=[r.tree.stub, r.tree.output])
    assert (r.out, r.code) == (line(SUCCEEDED), 0)
    assert not r.tree.output.is_symlink()
    assert r.tree.output.read_bytes() == r.tree.stub.read_bytes()


# A pipe at the archive's or the output's place. Natively it is removed like any leftover
# and the run succeeds. Under Wine no call removes a Unix pipe or renames a file over it, and
# a pipe opened for writing takes every byte without a reader: the win32 build refuses to
# write the archive or the setup program into it, so it never reports success for an
# archive or a setup program that was not written.
# A pipe where the staging folder goes is left alone as a file there is, in both builds (Wine's
# attribute query fails on it, but it is there): the staging copy cannot create folders in it.
def test_a_pipe_at_the_staging_place_fails_the_copy_as_a_file_does(scratch):
    r = Run(scratch)
    r.tree.staging.parent.mkdir(parents=True, exist_ok=True)
    os.mkfifo(r.tree.staging)
    r.go()
    assert stat.S_ISFIFO(os.lstat(r.tree.staging).st_mode)
    assert (r.out, r.code) == (line(COLLECT_FAILED + "copy file failure -[src] ..\\..\\..\\docs\\"
                                    "readme.txt -[dst] ..\\Main\\readme.txt"), -1)
    assert r.tree.err.endswith(b" (3)" + ERR_EOL), r.tree.err


def make_special(path, kind):
    if kind == "fifo":
        os.mkfifo(path)
        return
    # A socket's path must be short: bind it from its own folder.
    here = os.getcwd()
    os.chdir(path.parent)
    try:
        with socket.socket(socket.AF_UNIX) as s:
            s.bind(path.name)
    finally:
        os.chdir(here)


@pytest.mark.parametrize("kind", ["fifo", "socket"])
@pytest.mark.parametrize("place", ["archive", "output"])
def test_a_pipe_at_the_archive_or_the_output_is_never_written_into(scratch, place, kind):
    r = Run(scratch)
    pipe = r.tree.archive if place == "archive" else r.tree.output
    pipe.parent.mkdir(parents=True, exist_ok=True)
    make_special(pipe, kind)
    r.go(changed=success_places(r.tree) + [r.tree.output])
    if BUILD != "win32":
        assert (r.out, r.code) == (line(SUCCEEDED), 0)
        assert r.tree.output.read_bytes() == r.tree.stub.read_bytes()
        assert not os.path.lexists(r.tree.archive)
        return
    assert stat.S_ISFIFO(os.lstat(pipe).st_mode) or stat.S_ISSOCK(os.lstat(pipe).st_mode)
    if place == "archive":
        assert (r.out, r.code) == (line(ZIP_FAILED), -1)
        assert r.tree.stub.read_bytes() == r.tree.stub_before
    else:
        assert (r.out, r.code) == (line(COPY_FAILED), -1)
    assert r.tree.err.endswith(b" (5)" + ERR_EOL), r.tree.err


# A staging folder that an earlier run or a tool left read-only, with content: on Windows
# the bit guards the folder alone, and so natively (it lives in the folder's record, not in
# its mode), also for a user other than root, as whom the native run goes here. Wine keeps
# no read-only bit on folders: the win32 build sees the record's hidden and system bits.
@pytest.mark.parametrize("attributes", [b"0x1", b"0x7"])
def test_a_read_only_staging_leftover_is_removed(scratch, attributes):
    r = Run(scratch)
    stale = r.tree.staging / "bin" / "stale.dll"
    r.tree.write(stale, b"from an earlier run")
    os.setxattr(r.tree.staging, "user.DOSATTRIB", attributes)
    unprivileged = BUILD != "win32" and os.geteuid() == 0
    if unprivileged:
        for folder, dirs, files in os.walk(scratch):
            for name in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                os.lchown(name, NOBODY, NOBODY)
        r.tree.run_as = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                         "--clear-groups"]
    r.go(changed=success_places(r.tree))
    assert (r.out, r.code) == (line(SUCCEEDED), 0)
    assert not os.path.lexists(r.tree.staging)
    assert archive_tree(embedded_archive(r.tree.output)) == {"readme.txt": LISTED_TREE["readme.txt"]}
