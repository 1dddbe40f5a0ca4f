"""The quickstart example runs end to end on a small study."""
import subprocess
import sys
from pathlib import Path

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "python" / "quickstart.py"


def test_quickstart_prints_the_p90_and_draws_the_figures(tmp_path):
    done = subprocess.run([sys.executable, str(EXAMPLE), "--realizations", "4", "--duration", "10",
                           "--time-step", "2.5"], cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "P90 of the cumulative CO2 leaked by 10 years" in done.stdout
    assert {p.name for p in (tmp_path / "Results").glob("*.png")} == {
        "leakage.png", "exceedance.png", "sensitivity.png", "convergence.png", "maps.png"}
