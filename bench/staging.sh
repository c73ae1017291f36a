#!/usr/bin/env bash
# Staging-copy benchmark: CopyFolder of a generated product tree (tools/fstree copy makes
# the call the staging copy makes for a folder entry) against `cp -r` of the same tree on
# the same file system, timed with hyperfine. Goal: median ours / median cp -r <= 1.0.
# cp -r keeping modes and times is timed too, for comparison: CopyFileA keeps both.
#
#   bench/staging.sh [--build DIR] [--size SIZE] [--runs N] [--seed N] [--work DIR]
#
# --build: a native build (default build/) or a win32 one (its fstree.exe runs under Wine,
# which adds Wine's start-up to every run). The tree is made once per size and seed by
# bench/make-tree and kept in the work folder (default <build>/bench-work/staging).
# Exits 0 when the goal is met, 1 when it is missed, 2 on a setup problem.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build" size=300M runs=7 seed=1 work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --size) size=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--size SIZE] [--runs N] [--seed N] [--work DIR]" >&2; exit 2 ;;
  esac
done
command -v hyperfine >/dev/null || { echo "staging.sh: hyperfine is missing (scripts/setup installs it)" >&2; exit 2; }
runner=""
fstree="$build/tools/fstree"
if [ -x "$fstree.exe" ]; then
  fstree="$fstree.exe" runner="$root/scripts/wine-run"
fi
[ -x "$fstree" ] || { echo "staging.sh: $fstree not built" >&2; exit 2; }
work=${work:-$build/bench-work/staging}
mkdir -p "$work"
cd "$work"

tree="tree-$size-$seed"
if [ ! -f "$tree.done" ]; then
  /usr/bin/python3 "$root/bench/make-tree" "$tree" "$size" --seed "$seed" --force
  touch "$tree.done"
fi
files=$(find "$tree" -type f | wc -l)
bytes=$(du -sb "$tree" | cut -f1)
echo "staging.sh: $files files, $bytes bytes; $runs runs each; $(df -T . | awk 'NR==2 {print $2}') file system"

# Relative paths: the same for our layer and for Wine.
hyperfine --style basic --warmup 1 --runs "$runs" --prepare 'rm -rf out' \
  --export-json staging.json \
  -n CopyFolder "$runner $fstree copy $tree out" \
  -n 'cp -r' "cp -r $tree out" \
  -n 'cp -r --preserve=mode,timestamps' "cp -r --preserve=mode,timestamps $tree out"
# The copy must be complete for its time to count.
$runner "$fstree" copy "$tree" out >/dev/null
diff -r "$tree" out >/dev/null || { echo "staging.sh: the copy differs from the tree" >&2; exit 2; }
rm -rf out

/usr/bin/python3 - staging.json <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours, theirs = results["CopyFolder"]["median"], results["cp -r"]["median"]
# CopyFileA keeps times and modes, which plain cp -r does not: the third figure shows that cost.
keeping = results["cp -r --preserve=mode,timestamps"]["median"]
ratio = ours / theirs
print("median CopyFolder %.3f s, cp -r %.3f s (keeping modes and times %.3f s), ratio %.3f "
      "(goal <= 1.0): %s" % (ours, theirs, keeping, ratio, "met" if ratio <= 1.0 else "MISSED"))
sys.exit(0 if ratio <= 1.0 else 1)
PY
