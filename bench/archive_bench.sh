#!/usr/bin/env bash
# The archive step of the packing run (CZipper::ZipFolderContents, through ziptool) against
# Info-ZIP's `zip -r -6` and against bench/deflate_limit.c (zlib level 6 with no zip
# bookkeeping) on one tree of large binaries and many small files. Goals, medians of one
# run: at most 1.0x Info-ZIP's time and at most 1.15x the limit's.
#
#   bench/archive_bench.sh            (BENCH_WORK=folder, BENCH_RUNS=n to change)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${BENCH_WORK:-/tmp/dovrane-bench-archive}
runs=${BENCH_RUNS:-7}
build=$work/build
mkdir -p "$work"

echo "== building ziptool (Release) and the limit program"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVRANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target ziptool >/dev/null
cc -O2 -o "$work/deflate_limit" "$root/bench/deflate_limit.c" -lz

tree=$work/Main
if [ ! -f "$work/tree.done" ]; then
  echo "== laying out the tree in $tree"
  rm -rf "$tree"
  mkdir -p "$tree/bin" "$tree/include"
  # Large binaries: the compilers that every build machine has (build-essential, mingw-w64).
  n=0
  for f in /usr/lib/gcc/x86_64-linux-gnu/*/cc1plus /usr/lib/gcc/x86_64-linux-gnu/*/cc1 \
           /usr/lib/gcc/i686-w64-mingw32/*/cc1plus /usr/lib/gcc/x86_64-linux-gnu/*/lto1; do
    [ -f "$f" ] || continue
    n=$((n + 1))
    cp "$f" "$tree/bin/$n-$(basename "$f").exe"
  done
  # Many small files: headers up to 64 KiB, keeping their folders.
  (cd /usr/include && find . -type f -size -64k ! -name '.*' ! -path '*/.*' | LC_ALL=C sort | head -6000) |
    while read -r f; do
      mkdir -p "$tree/include/$(dirname "$f")"
      cp "/usr/include/$f" "$tree/include/$f"
    done
  touch "$work/tree.done"
fi
files=$(find "$tree" -type f | wc -l)
bytes=$(du -sb "$tree" | cut -f1)
echo "== tree: $files files, $((bytes / 1048576)) MiB"

hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/result.json" \
  --prepare "rm -f $work/Main.zip" -n ours "cd $work && $build/tools/ziptool contents Main" \
  --prepare "rm -f $work/infozip.zip" -n infozip "cd $tree && zip -q -r -6 $work/infozip.zip ." \
  --prepare "rm -f $work/limit.bin" -n limit "$work/deflate_limit $tree $work/limit.bin 2>/dev/null"

ls -l "$work/Main.zip" "$work/infozip.zip" "$work/limit.bin" | awk '{print $5, $9}'
python3 - "$work/result.json" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
ours, infozip, limit = results["ours"], results["infozip"], results["limit"]
print(f"medians: ours {ours:.3f} s, Info-ZIP {infozip:.3f} s, limit {limit:.3f} s")
print(f"ours / Info-ZIP = {ours / infozip:.3f} (goal <= 1.0): {'met' if ours <= infozip else 'MISSED'}")
print(f"ours / limit    = {ours / limit:.3f} (goal <= 1.15): {'met' if ours <= 1.15 * limit else 'MISSED'}")
PY
