"""flow's output read the right way: a brine-only column with round-number
properties against Darcy's law worked by hand, independently of barrierflux
(units of the transmissibility, surface volumes to mass, the sign and the
pairing of the inter-region flows, the gravity term over the thin end cells)."""
import sys
from pathlib import Path

import numpy as np
import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
import column  # noqa: E402


@pytest.mark.parametrize("cells", [0, 10])
def test_brine_flow_is_darcys_law(cells):
    # k 1 mD, A 1e4 m2, L 10 m, mu 1 mPa s, rho 1000 kg/m3; 1 MPa above the
    # hydrostatic column: q = k A / (mu L) dP = 9.869233e-16 1e4 / (1e-3 10)
    # 1e6 = 9.869233e-4 m3/s, upward, times 1000 kg/m3 and 31556952 s/yr.
    hand = 9.869233e-4 * 1000 * 31556952 / 1000  # t/yr
    top = 10.0
    base = top + 1000 * 9.80665 * 10 * 1e-6 + 1.0
    pvt = column.Pvt(brine=[(0.1, 1.0 + 1e-9, 1e-3), (60.0, 1.0, 1e-3)],
                     co2=[(0.1, 1.0 + 1e-9, 2e-5), (60.0, 1.0, 2e-5)],
                     brine_surface_density=1000.0, co2_surface_density=500.0)
    table = np.array([[0, 0, 1, 0], [1, 1, 0, 0]], dtype=float)
    run = column.run(column.Column("darcy", cells, 10.0, 1.0, 0.1, top, base, 0.0, table, pvt, 1000.0,
                                   days=[1.0, 10.0]))
    assert run.brine_out[-1] == pytest.approx(hand, rel=1e-5)
    assert run.brine_in[-1] == pytest.approx(hand, rel=1e-5)
    assert run.co2_out[-1] == 0.0
    # Restart cells top down: the aquifer cell first, at the top pressure
    # less half a cell of brine.
    assert run.pressure[0] == pytest.approx(top - 1000 * 9.80665 * 0.5 * column.END_CELL * 1e-6, abs=1e-5)
    assert run.depth[0] < run.depth[-1]
