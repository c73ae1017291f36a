#!/usr/bin/python3
"""Embedding benchmark: a 200 MB archive embedded into the installer stub by EmbedResource
(peinspect embed), against `cat stub archive > out`, the cost of writing the bytes once.

    bench/embed.py [BUILD_DIR] [--runs N] [--size MB]

Goals (medians of one run of this script): embedding at most 2.0x the cat time, and peak
memory (maximum resident set size, /usr/bin/time -v) at most 1.3x the archive plus 32 MiB.
The files live in bench/work/ (not committed). Native builds run directly; a win32 build
(BUILD_DIR containing a wineprefix-run .exe) runs under scripts/wine-run, where the memory
figure includes Wine itself and only the time is compared."""
import argparse
import os
import pathlib
import random
import re
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[1]


def make_archive(path, size):
    """A zip of incompressible data (stored), so the archive is as large as asked."""
    rng = random.Random(20260101)
    chunk = 16 << 20
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        left, index = size, 0
        while left > 0:
            n = min(chunk, left)
            z.writestr("part%03d.bin" % index, rng.randbytes(n))
            left -= n
            index += 1


def timed(cmd, **kw):
    """Wall time and peak RSS (KiB) of one command, through /usr/bin/time -v."""
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-v"] + cmd, capture_output=True, **kw)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(map(str, cmd)), proc.stderr.decode(errors="replace")))
    peak = int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)", proc.stderr).group(1))
    return elapsed, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=str(ROOT / "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--size", type=int, default=200, help="archive size in MB")
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    work = ROOT / "bench" / "work"
    work.mkdir(parents=True, exist_ok=True)

    tool = build / "tools" / "peinspect"
    runner = []
    if not tool.exists() and (build / "tools" / "peinspect.exe").exists():
        tool = build / "tools" / "peinspect.exe"
        runner = [str(ROOT / "scripts" / "wine-run")]
    stub = build / "fixtures" / "stub_reloc.exe"
    for needed in (tool, stub):
        if not needed.exists():
            sys.exit("missing %s: build %s first" % (needed, build))

    archive = work / "archive.zip"
    size = args.size * 1000 * 1000
    if not archive.exists() or abs(archive.stat().st_size - size) > 1 << 20:
        make_archive(archive, size)
    archive_bytes = archive.stat().st_size
    target = work / "Mirekast.exe"
    out = work / "cat.out"

    # Warm the page cache for both contenders alike.
    subprocess.run(["cat", str(stub), str(archive)], stdout=subprocess.DEVNULL, check=True)
    cat_times, embed_times, peaks = [], [], []
    for _ in range(args.runs):
        # Each contender starts with no dirty pages left by the other to write back.
        os.sync()
        cat_times.append(timed(["sh", "-c", 'cat "$1" "$2" > "$3"', "cat", str(stub), str(archive), str(out)])[0])
        shutil.copyfile(stub, target)
        os.sync()
        elapsed, peak = timed(runner + [str(tool), "embed", str(archive), "ZIPRES", str(target), "109"])
        embed_times.append(elapsed)
        peaks.append(peak)
    check = subprocess.run(runner + [str(tool), "list", str(target)], capture_output=True, check=True)
    assert ("ZIPRES 109 2052 %d" % archive_bytes).encode() in check.stdout

    cat_median = statistics.median(cat_times)
    embed_median = statistics.median(embed_times)
    peak_median = statistics.median(peaks) * 1024
    limit = 1.3 * archive_bytes + (32 << 20)
    ratio = embed_median / cat_median
    print("archive            %.1f MB" % (archive_bytes / 1e6))
    print("cat stub archive   median %.3f s  (%s)" % (cat_median, ", ".join("%.3f" % t for t in cat_times)))
    print("embed              median %.3f s  (%s)" % (embed_median, ", ".join("%.3f" % t for t in embed_times)))
    print("time ratio         %.2fx   goal <= 2.0x   %s" % (ratio, "ok" if ratio <= 2.0 else "MISSED"))
    print("peak memory        %.1f MiB  goal <= %.1f MiB   %s%s" % (
        peak_median / (1 << 20), limit / (1 << 20), "ok" if peak_median <= limit else "MISSED",
        "  (includes Wine)" if runner else ""))
    for f in (target, out):
        f.unlink(missing_ok=True)


if __name__ == "__main__":
    main()
