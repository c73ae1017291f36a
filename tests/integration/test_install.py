"""The build as people install it: `cmake --install` lays the programs, the README and the
example out under a prefix, and CPack packs them, natively as a Debian package (installed
here into a scratch root with dpkg -x, its libraries found by ldd, its dependencies those of
the Debian packages that hold what the programs link), in the win32 build as a zip. The
installed Dovrane runs the bundled example to the success line, and tells the version that
Dovrane.exe's properties show (read back with exiftool and through Wine's version API)."""
import io
import json
import os
import pathlib
import shutil
import subprocess
import zipfile

import pefile
import pytest

from conftest import BIN, BUILD, FIXTURES, RUNNER, exit_code, project_version

VERSION = project_version()
EOL = b"\r\n" if BUILD == "win32" else b"\n"
SUCCEEDED = "0 - 打包成功".encode("gbk") + (b"\r\r\n" if BUILD == "win32" else b"\r\n")

EXAMPLE = sorted([
    "examples/packing.xml",
    "examples/tree/bin/x86/Release/Mirekast.Core.dll",
    "examples/tree/bin/x86/Release/Mirekast.dll",
    "examples/tree/bin/x86/Release/Mirekast.pdb",
    "examples/tree/bin/x86/Release/plugins/.cache",
    "examples/tree/bin/x86/Release/plugins/export.dll",
    "examples/tree/bin/x86/Release/plugins/filters/blur.dll",
    "examples/tree/docs/readme.txt",
    "examples/tree/docs/使用说明.txt",
])
# What the example's packing list puts into the setup program's archive.
EXAMPLE_ARCHIVE = sorted([
    "bin\\", "bin\\Mirekast.dll", "bin\\Mirekast.Core.dll", "bin\\plugins\\",
    "bin\\plugins\\export.dll", "bin\\plugins\\filters\\", "bin\\plugins\\filters\\blur.dll",
    "readme.txt", "docs\\", "docs\\使用说明.txt",
])


def files_below(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if not p.is_dir())


def launch(program, args, cwd):
    """Runs an installed program of this build (under Wine in the win32 build)."""
    cmd = ([RUNNER] if RUNNER else []) + [str(program)] + list(args)
    return subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=600)


def run_example(program, example, root):
    """Lays the installed example out as a product tree at `root`, with a test stub as the
    installer stub, and runs `program` from its working directory."""
    shutil.copytree(example / "tree", root)
    for place in ("misc/Mirekast/Dovrane", "bin/x86/Release_Inst", "a/b/c"):
        (root / place).mkdir(parents=True, exist_ok=True)
    shutil.copyfile(example / "packing.xml", root / "misc/Mirekast/Dovrane/packing.xml")
    shutil.copyfile(FIXTURES / "stub_reloc.exe", root / "bin/x86/Release_Inst/Mirekast.exe")
    proc = launch(program, ["1.2.3.4"], root / "a/b/c")
    assert (proc.stdout, exit_code(proc), proc.stderr) == (SUCCEEDED, 0, b"")
    setup = pefile.PE(str(root / "setup_pkg/output/Tarvolin-Setup.exe"))
    kind = next(k for k in setup.DIRECTORY_ENTRY_RESOURCE.entries if str(k.name) == "ZIPRES")
    leaf = kind.directory.entries[0].directory.entries[0]
    assert (kind.directory.entries[0].id, leaf.id) == (109, 2052)
    data = setup.get_data(leaf.data.struct.OffsetToData, leaf.data.struct.Size)
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        assert archive.testzip() is None
        names = [e.filename.encode("cp437").decode("gbk") for e in archive.infolist()]
    assert sorted(names) == EXAMPLE_ARCHIVE


def owners_of(path):
    """The Debian packages that hold a library, by the path ldd found it at (dpkg knows
    merged-/usr paths under either name)."""
    real = os.path.realpath(path)
    candidates = {path, real}
    for p in list(candidates):
        candidates.add(p[len("/usr"):] if p.startswith("/usr/") else "/usr" + p)
    for candidate in sorted(candidates):
        found = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            return {name.strip().split(":")[0]
                    for line in found.stdout.splitlines()
                    for name in line.rsplit(": ", 1)[0].split(",")}
    return set()


def make_package(scratch):
    """CPack's package of this build, made in `scratch`."""
    out = scratch / "dist"
    subprocess.run(["cpack", "--config", str(BIN / "CPackConfig.cmake"), "-B", str(out)],
                   check=True, capture_output=True, timeout=1200)
    return out


def version_tuple():
    parts = (VERSION.split(".") + ["0"] * 4)[:4]
    return ".".join(str(int(p)) for p in parts)


@pytest.mark.skipif(BUILD == "win32", reason="the native build's layout")
def test_native_install_layout(scratch):
    prefix = scratch / "prefix"
    subprocess.run(["cmake", "--install", str(BIN), "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=600)
    doc = "share/doc/dovrane/"
    assert files_below(prefix) == sorted(
        ["bin/Dovrane", "bin/peinspect", doc + "README.md", doc + "changelog.gz",
         doc + "copyright", "share/man/man1/Dovrane.1.gz", "share/man/man1/peinspect.1.gz"] +
        [doc + e for e in EXAMPLE])
    proc = launch(prefix / "bin/Dovrane", ["--version"], scratch)
    assert proc.stdout == b"Dovrane " + VERSION.encode() + EOL


@pytest.mark.skipif(BUILD == "win32", reason="the native build's package")
def test_debian_package_installs_links_and_runs(scratch):
    dist = make_package(scratch)
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()
    deb = dist / ("dovrane_%s_%s.deb" % (VERSION, arch))
    assert deb.exists(), sorted(os.listdir(dist))

    def field(name):
        return subprocess.run(["dpkg-deb", "-f", str(deb), name], capture_output=True, text=True,
                              check=True).stdout.strip()

    assert (field("Package"), field("Version"), field("Architecture")) == ("dovrane", VERSION,
                                                                           arch)
    depends = {d.split()[0] for d in field("Depends").split(", ")}

    root = scratch / "root"
    subprocess.run(["dpkg", "-x", str(deb), str(root)], check=True, timeout=600)
    for program in ("usr/bin/Dovrane", "usr/bin/peinspect"):
        ldd = subprocess.run(["ldd", str(root / program)], capture_output=True, text=True,
                             check=True).stdout
        assert "not found" not in ldd, ldd
        # Every library the program names itself comes from a package it depends on.
        needed = subprocess.run(["readelf", "-d", str(root / program)], capture_output=True,
                                text=True, check=True).stdout
        for line in needed.splitlines():
            if "(NEEDED)" not in line:
                continue
            soname = line.split("[", 1)[1].rstrip("]")
            path = next(l.split("=>")[1].split()[0] for l in ldd.splitlines()
                        if l.strip().startswith(soname + " "))
            owners = owners_of(path)
            assert owners & depends, (program, soname, owners, depends)
    assert {"libtinyxml2.6.2v5", "libminizip1", "libdeflate0"} <= depends, depends

    installed = root / "usr/bin/Dovrane"
    proc = launch(installed, ["--version"], scratch)
    assert (proc.stdout, exit_code(proc)) == (b"Dovrane " + VERSION.encode() + EOL, 0)
    run_example(installed, root / "usr/share/doc/dovrane/examples", scratch / "tree")


@pytest.mark.skipif(BUILD != "win32", reason="the win32 build's layout")
def test_win32_install_layout(scratch):
    prefix = scratch / "prefix"
    subprocess.run(["cmake", "--install", str(BIN), "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=600)
    assert files_below(prefix) == sorted(["Dovrane.exe", "peinspect.exe", "README.md"] + EXAMPLE)


def exif(path):
    out = subprocess.run(["exiftool", "-j", "-a", str(path)], capture_output=True, check=True,
                         timeout=600).stdout
    return json.loads(out)[0]


@pytest.mark.skipif(BUILD != "win32", reason="the win32 build's package")
def test_windows_zip_unpacks_runs_and_shows_its_version(scratch):
    dist = make_package(scratch)
    package = dist / ("Dovrane-%s-win32.zip" % VERSION)
    assert package.exists(), sorted(os.listdir(dist))
    subprocess.run(["unzip", "-tq", str(package)], check=True, capture_output=True)
    top = "Dovrane-%s-win32/" % VERSION
    with zipfile.ZipFile(package) as archive:
        names = sorted(n for n in archive.namelist() if not n.endswith("/"))
        assert names == sorted(top + n for n in ["Dovrane.exe", "README.md"] + EXAMPLE)
        archive.extractall(scratch / "unpacked")
    unpacked = scratch / "unpacked" / top
    exe = unpacked / "Dovrane.exe"

    proc = launch(exe, ["--version"], scratch)
    assert (proc.stdout, exit_code(proc)) == (b"Dovrane " + VERSION.encode() + EOL, 0)

    # The properties as exiftool reads them from the file...
    tags = exif(exe)
    assert (tags["FileVersion"], tags["ProductVersion"], tags["ProductName"]) == (VERSION,
                                                                                  VERSION,
                                                                                  "Dovrane")
    assert (tags["FileVersionNumber"], tags["ProductVersionNumber"]) == (version_tuple(),) * 2
    assert tags["FileDescription"]
    # ... and as Windows' version API (Wine's version.dll) gives them, in both languages.
    probe = launch(FIXTURES / "version_probe.exe", [str(exe)], scratch)
    assert exit_code(probe) == 0, probe
    lines = probe.stdout.decode("utf-8").replace("\r\n", "\n").splitlines()
    assert lines[0] == "fixed file=%s product=%s" % ((version_tuple(),) * 2)
    for table in ("0804 04b0", "0409 04b0"):
        assert "translation " + table in lines
        for name, value in (("FileVersion", VERSION), ("ProductVersion", VERSION),
                            ("ProductName", "Dovrane")):
            assert "%s %s=%s" % (table, name, value) in lines, lines
        assert any(l.startswith(table + " FileDescription=Dovrane ") for l in lines), lines
    assert "0804 04b0 FileDescription=Dovrane 安装程序打包工具" in lines

    run_example(exe, unpacked / "examples", scratch / "tree")
