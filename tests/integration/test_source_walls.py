"""The platform's walls, read from the product's sources (tests may reach further): system
code reaches the platform through win32.h and our own services, never the POSIX layer's
headers; the layer's implementation is included only inside the layer, and the layer, base/
and pe/ build on nothing in services/."""
import pathlib
import re

import pytest

from conftest import BUILD, SOURCE

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SUFFIXES = {".h", ".cpp", ".c", ".cc"}
SKIPPED = {"build", ".git", "bench", "fuzz"}


def sources():
    # Build folders are skipped before they are entered: other tests make and remove files
    # under them while this one walks.
    for top in sorted(SOURCE.iterdir()):
        if top.name in SKIPPED or top.name.startswith(("build-", "wt-")):
            continue
        for path in top.rglob("*") if top.is_dir() else [top]:
            if path.suffix in SUFFIXES and "test" not in path.name and path.is_file():
                rel = path.relative_to(SOURCE)
                yield rel.as_posix(), INCLUDE.findall(path.read_text(errors="replace"))


# (where the including file is, the include it must not have, why)
WALLS = [
    (lambda f: not f.startswith("platform/"), "platform/posix/",
     "system code sees the layer only through platform/win32.h"),
    (lambda f: not f.startswith("platform/posix/"), "platform/posix/internal/",
     "the layer's implementation stays behind posix/native.h"),
    (lambda f: f.startswith("platform/posix/"), "platform/services/",
     "the layer is below the services"),
    (lambda f: f.startswith(("platform/base/", "platform/pe/")), "platform/services/",
     "base/ and pe/ are below the services"),
    (lambda f: f.startswith(("platform/base/", "platform/pe/")), "platform/posix/internal/",
     "base/ and pe/ are below the layer"),
    (lambda f: f == "platform/win32.h", "platform/services/",
     "win32.h holds Win32 names only"),
]


def test_no_include_crosses_a_wall():
    if BUILD == "win32":
        pytest.skip("the sources are the same in both builds")
    crossings = []
    for name, includes in sources():
        for where, forbidden, why in WALLS:
            if where(name):
                crossings += [f"{name}: {inc} ({why})" for inc in includes
                              if inc.startswith(forbidden)]
    assert crossings == []
    assert any(name == "platform/posix/internal/file_image.cpp" for name, _ in sources())
