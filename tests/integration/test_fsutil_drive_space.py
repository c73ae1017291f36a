"""Free and total space of the drive that holds the work folder, as our drive queries
report them, against df of the same file system."""
import subprocess

from conftest import BUILD, run

# The work folder lies on the POSIX root's file system: drive C: of our layer, Z: under Wine.
DRIVE = 26 if BUILD == "win32" else 3


def query(scratch):
    out = run("tools/fsquery", ["drive", DRIVE], cwd=scratch, check=True).stdout.decode()
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)


def df_mib():
    out = subprocess.run(["df", "-B1M", "--output=size,avail", "/"], capture_output=True,
                         check=True, text=True).stdout.split()
    return float(out[2]), float(out[3])


def close(ours, theirs):
    return abs(ours - theirs) <= 0.01 * theirs


def test_free_and_total_within_a_percent_of_df(scratch):
    before = df_mib()
    values = query(scratch)
    after = df_mib()
    assert values["exists"] == "1"
    total, free = float(values["total_mb"]), float(values["free_mb"])
    assert close(total, before[0]) or close(total, after[0]), (total, before, after)
    # Other builds may be writing: accept either side of the query.
    assert close(free, before[1]) or close(free, after[1]), (free, before, after)


def test_missing_drive_answers_nothing(scratch):
    out = run("tools/fsquery", ["drive", 17], cwd=scratch, check=True).stdout.decode()
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    assert values == {"exists": "0", "kind": "0", "label": "", "display": "", "serial": "0",
                      "free_mb": "0.000", "total_mb": "0.000"}
