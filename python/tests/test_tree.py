"""The checked-in tree as text: no file keeps both sides of a merge."""
import re
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
MARKER = re.compile(rb"^(<{7}|>{7})( |$)", re.M)


def tracked_files():
    listed = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z"], capture_output=True, check=True).stdout
    return [ROOT / name for name in listed.decode().split("\0") if name]


def test_no_file_holds_conflict_markers():
    marked = []
    for path in tracked_files():
        if path.is_file() and path.stat().st_size < 4 << 20:
            data = path.read_bytes()
            if b"\0" not in data[:8192] and MARKER.search(data):
                marked.append(str(path.relative_to(ROOT)))
    assert not marked, "merge conflict markers left in: " + ", ".join(marked)
