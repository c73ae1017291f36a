"""Version stamping of stubs whose version resource comes in several languages (as NSIS and
many multilingual products write them), through the whole packing run. Checked with pefile
(every leaf, every string table), with exiftool (which reads one leaf, the first in the
directory), and with the stamped stub itself run under Wine with a Chinese UI and with an
English one, where the real version API picks the leaf of the user's language."""
import os
import shutil
import subprocess

import pefile
import pytest

from conftest import FIXTURES, SOURCE, exit_code, run
from test_version_stamp import (STAMP_FAILED, SUCCEEDED, exif_versions, make_tree, output_of,
                                stub_of)


def english_locale():
    """A Unix locale under which Wine runs programs with an English (en-US) UI: en_US.UTF-8
    where it is installed, else C.UTF-8, which Wine takes for en-US as well."""
    names = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    return "en_US.UTF-8" if any(n.lower() in ("en_us.utf8", "en_us.utf-8") for n in names) \
        else "C.UTF-8"


def run_under_wine(path, locale):
    """Runs a win32 program with the given Unix locale (zh_CN through scripts/wine-run, the
    way the build machines run; any other with the same prefix and settings)."""
    wine_run = SOURCE / "scripts" / "wine-run"
    if locale == "zh_CN.UTF-8":
        cmd, env = [str(wine_run), str(path)], None
    else:
        env = dict(os.environ, LANG=locale, LC_ALL=locale, WINEARCH="win32", WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        env.setdefault("WINEPREFIX", str(SOURCE / "build-win32" / "wineprefix"))
        # The prefix is made on first use by scripts/wine-run.
        subprocess.run([str(wine_run), "cmd", "/c", "exit"], capture_output=True, timeout=300)
        cmd = ["wine", str(path)]
    proc = subprocess.run(cmd, capture_output=True, timeout=300, env=env)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout.decode("ascii", "replace").replace("\r", "").splitlines()


UI = {"chinese": ("zh_CN.UTF-8", "0804"), "english": (english_locale(), "0409")}


@pytest.mark.parametrize("ui", sorted(UI))
def test_wine_runs_programs_with_the_ui_language_of_the_locale(ui):
    locale, language = UI[ui]
    assert "ui " + language in run_under_wine(FIXTURES / "ui_language.exe", locale)


def version_leaves(path):
    """Per language of RT_VERSION name 1: the fixed numbers and the strings of every table."""
    pe = pefile.PE(str(path))
    try:
        languages = []
        for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if entry.id == 16:
                for name in entry.directory.entries:
                    if name.id == 1:
                        languages = [(lang.id, lang.data.struct.Size)
                                     for lang in name.directory.entries]
        leaves = {}
        # pefile parses the version resources in directory order.
        for (language, size), fixed, info in zip(languages, pe.VS_FIXEDFILEINFO, pe.FileInfo):
            tables = {}
            for part in info:
                if part.Key == b"StringFileInfo":
                    for table in part.StringTable:
                        tables[table.LangID.decode().lower()] = {
                            k.decode(): v.decode() for k, v in table.entries.items()}
            leaves[language] = {
                "size": size,
                "numbers": (fixed.FileVersionMS, fixed.FileVersionLS,
                            fixed.ProductVersionMS, fixed.ProductVersionLS),
                "tables": tables}
        return leaves
    finally:
        pe.close()


def raw_leaves(path):
    """The bytes of every RT_VERSION name 1 leaf, by language."""
    pe = pefile.PE(str(path))
    try:
        raw = {}
        for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if entry.id == 16:
                for name in entry.directory.entries:
                    if name.id == 1:
                        for lang in name.directory.entries:
                            raw[lang.id] = pe.get_data(lang.data.struct.OffsetToData,
                                                       lang.data.struct.Size)
        return raw
    finally:
        pe.close()


def stamped(leaves, text, numbers):
    """What every leaf must read after stamping: its numbers and every table's two version
    strings replaced, all else (sizes, other strings, tables, languages) as it was."""
    expected = {}
    for language, leaf in leaves.items():
        tables = {key: dict(strings, FileVersion=text, ProductVersion=text)
                  for key, strings in leaf["tables"].items()}
        expected[language] = {"size": leaf["size"], "numbers": numbers, "tables": tables}
    return expected


def dotted(ms, ls):
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


# fixture, its languages, and the leaf the version API picks with each UI: its translation
FIXTURE_CASES = {
    "stub_lang_1033.exe": ({0x0409, 0x0804}, {"chinese": "0804 04b0", "english": "0409 04b0"}),
    "stub_lang_neutral.exe": ({0x0000, 0x0804}, {"chinese": "0000 04b0", "english": "0000 04b0"}),
}


def start_with(scratch, fixture):
    start = make_tree(scratch)
    shutil.copyfile(FIXTURES / fixture, stub_of(scratch))
    return start


@pytest.mark.parametrize("fixture", sorted(FIXTURE_CASES))
@pytest.mark.parametrize("text, numbers", [
    ("2.3.0.1", (0x00020003, 0x00000001, 0x00020003, 0x00000001)),
    ("1.2", (0x00010002, 0, 0x00010002, 0)),
])
def test_every_language_of_the_setup_program_shows_the_stamped_version(scratch, fixture, text,
                                                                       numbers):
    languages, picked = FIXTURE_CASES[fixture]
    original = version_leaves(FIXTURES / fixture)
    assert set(original) == languages
    start = start_with(scratch, fixture)
    proc = run("app/Dovrane", [text], cwd=start)
    assert exit_code(proc) == 0, proc.stdout
    assert proc.stdout.startswith(SUCCEEDED)
    setup = output_of(scratch)
    assert stub_of(scratch).read_bytes() == setup.read_bytes()

    assert version_leaves(setup) == stamped(original, text, numbers)

    # exiftool reads the first leaf in the directory: the English or the neutral one.
    exif = exif_versions(setup)
    assert exif["FileVersionNumber"] == dotted(numbers[0], numbers[1])
    assert exif["ProductVersionNumber"] == dotted(numbers[2], numbers[3])
    assert str(exif["FileVersion"]) == text
    assert str(exif["ProductVersion"]) == text

    for ui, translation in picked.items():
        report = run_under_wine(setup, UI[ui][0])
        assert "translation " + translation in report, (ui, report)
        assert "fixed file=%s product=%s" % (dotted(numbers[0], numbers[1]),
                                             dotted(numbers[2], numbers[3])) in report, ui
        assert "FileVersion=" + text in report, (ui, report)
        assert "ProductVersion=" + text in report, (ui, report)


@pytest.mark.parametrize("fixture", sorted(FIXTURE_CASES))
def test_a_version_one_language_has_no_room_for_fails_the_run(scratch, fixture):
    # 8 characters: the English leaf has room for 9, the Chinese and neutral ones for 7.
    start = start_with(scratch, fixture)
    before = stub_of(scratch).read_bytes()
    proc = run("app/Dovrane", ["2.3.0.15"], cwd=start)
    assert exit_code(proc) == -1
    assert proc.stdout.startswith(b"-1 - " + STAMP_FAILED), proc.stdout
    assert not output_of(scratch).exists()
    # The archive went in first; the version resources are untouched, every byte of them.
    after = stub_of(scratch)
    assert raw_leaves(after) == raw_leaves(FIXTURES / fixture)
    assert after.read_bytes() != before  # the embedded archive
