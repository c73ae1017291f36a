"""Shared helpers for the integration tests: where the built programs are and how to run
them in this build (natively, or under Wine for the win32 build)."""
import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

BIN = pathlib.Path(os.environ.get("DOVRANE_BIN", "build"))
RUNNER = os.environ.get("DOVRANE_RUNNER", "")
BUILD = os.environ.get("DOVRANE_BUILD", "native")
SOURCE = pathlib.Path(os.environ.get("DOVRANE_SOURCE", pathlib.Path(__file__).parents[2]))
WORK = pathlib.Path(os.environ.get("DOVRANE_WORK", tempfile.gettempdir()))
EXE = ".exe" if BUILD == "win32" else ""
FIXTURES = BIN / "fixtures"


def project_version():
    """The tool's own version, as CMake's project() gave it to this build."""
    for text in (BIN / "CMakeCache.txt").read_text().splitlines():
        if text.startswith("CMAKE_PROJECT_VERSION:"):
            return text.split("=", 1)[1]
    raise AssertionError("no CMAKE_PROJECT_VERSION in the build's cache")


def program(relative):
    """Path of a built program, e.g. program("app/Dovrane") or program("tools/peinspect")."""
    return BIN / (relative + EXE)


def run(relative, args=(), cwd=None, check=False, timeout=600, prefix=(), **kw):
    """Runs a built program of this build; returns the CompletedProcess (stdout as bytes).
    `prefix` goes before the whole command (e.g. setpriv, to run it as another user)."""
    cmd = (list(prefix) + ([RUNNER] if RUNNER else []) + [str(program(relative))] +
           [str(a) for a in args])
    return subprocess.run(cmd, cwd=cwd, capture_output=True, check=check, timeout=timeout, **kw)


def exit_code(proc):
    """The exit code as a signed 32-bit number; Wine hands out only the low 8 bits."""
    code = proc.returncode
    if BUILD == "win32" and code == 255:
        return -1
    return code - 256 if 128 <= code < 256 else code


@pytest.fixture
def scratch(request):
    """A fresh folder below this test's work folder, removed afterwards."""
    path = WORK / ("s-" + request.node.name.replace("/", "_").replace("[", "_").replace("]", ""))
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    yield path
    subprocess.run(["chmod", "-R", "u+w", str(path)], check=False)
    shutil.rmtree(path, ignore_errors=True)
