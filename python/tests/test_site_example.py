"""The example site end to end (examples/site): sealhost runs
scenario.toml, placed in UTM zone 31N with every kind of map, in a scratch
folder ($SEALFLOW_SITE_OUT, else a temporary one); its GeoTIFFs say what
GDAL's gdalinfo reads, maps.nc lies over the input maps cell for cell,
and Python reads and draws the results."""
import json
import os
import re
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

import sealflow
from sealflow import plot

from conftest import sealhost

rasterio = pytest.importorskip("rasterio")
rioxarray = pytest.importorskip("rioxarray")
xr = pytest.importorskip("xarray")

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "site"
VARIABLES = [f"{phase}_{s}" for phase in ("brine", "co2") for s in ("mean", "p10", "p50", "p90")] + [
    "co2_leak_probability"]
INPUT_MAPS = ("seal_base_depth.tif", "thickness.nc", "permeability.tif", "porosity.asc", "active.tif")
MARGIN = 10  # map cells beyond the seal grid on each side (examples/site/make_maps.py)


@pytest.fixture(scope="module")
def site_results(tmp_path_factory):
    out = Path(os.environ.get("SEALFLOW_SITE_OUT") or tmp_path_factory.mktemp("site"))
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    done = sealhost("run", EXAMPLE / "scenario.toml", cwd=out)
    assert done.returncode == 0, done.stderr
    return out / "Results"


def gdalinfo(path):
    if shutil.which("gdalinfo") is None:
        pytest.skip("GDAL's command-line tools (gdal-bin) are not installed")
    done = subprocess.run(["gdalinfo", "-json", str(path)], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


@pytest.mark.parametrize("variable", VARIABLES)
def test_the_geotiffs_are_in_utm_31n_on_the_seal_grid(site_results, variable):
    info = gdalinfo(site_results / "maps" / f"{variable}.tif")
    epsg = info.get("stac", {}).get("proj:epsg") or int(re.findall(r'ID\["EPSG",(\d+)\]\]\s*$',
                                                                    info["coordinateSystem"]["wkt"])[-1])
    assert epsg == 32631
    assert info["size"] == [100, 100]
    assert info["geoTransform"] == [430000.0, 100.0, 0.0, 5810000.0, 0.0, -100.0]  # top-left, 100 m cells


@pytest.fixture(scope="module")
def site_maps(site_results):
    with xr.open_dataset(site_results / "maps.nc", decode_coords="all", decode_times=False) as maps:
        yield maps.load()


@pytest.mark.parametrize("name", INPUT_MAPS)
def test_maps_nc_lies_over_the_input_maps(site_maps, name):
    assert site_maps.rio.crs.to_epsg() == 32631
    with rasterio.open(EXAMPLE / "maps" / name) as src:
        assert src.crs == site_maps.rio.crs
        window = rasterio.windows.from_bounds(*site_maps.rio.bounds(), transform=src.transform)
        # The seal grid is a whole block of the map's cells, and both give
        # its cells the same corners.
        assert (window.col_off, window.row_off, window.width, window.height) == pytest.approx(
            (MARGIN, MARGIN, 100, 100), abs=1e-9)
        assert rasterio.windows.transform(window, src.transform).almost_equals(site_maps.rio.transform(), 1e-9)


def test_the_cells_the_maps_leave_out_have_no_value(site_maps):
    inner = np.s_[MARGIN:MARGIN + 100, MARGIN:MARGIN + 100]
    with rasterio.open(EXAMPLE / "maps" / "active.tif") as src:
        inactive = src.read(1)[inner] == 0
    with rasterio.open(EXAMPLE / "maps" / "seal_base_depth.tif") as src:
        no_depth = src.read(1, masked=True).mask[inner]
    final = site_maps["co2_leak_probability"].isel(time=-1).to_numpy()
    assert np.isnan(final[inactive | no_depth]).all()
    assert np.isfinite(final[~(inactive | no_depth)]).mean() > 0.9  # the rest is mostly modelled


@pytest.mark.parametrize("variable", VARIABLES)
def test_the_geotiffs_hold_the_last_time_of_maps_nc(site_results, site_maps, variable):
    with rasterio.open(site_results / "maps" / f"{variable}.tif") as src:
        values = src.read(1, masked=True).filled(np.nan).astype(np.float64)
    np.testing.assert_allclose(values, site_maps[variable].isel(time=-1).to_numpy(), rtol=1e-6, equal_nan=True)


def test_python_reads_and_draws_the_site(site_results, tmp_path):
    study = sealflow.read_results(site_results)
    assert study.placed and study.maps.rio.crs.to_epsg() == 32631
    scale = study.samples["thickness.mean.scale"]
    assert ((0.8 <= scale) & (scale <= 1.2)).all() and scale.nunique() == study.realizations
    assert [sorted(files) for _, files in plot.input_map_extents(study)[0]] == [sorted(INPUT_MAPS)]
    assert plot.main([str(site_results), "--output", str(tmp_path)]) == 0
    for name in ("maps.png", "maps_over_time.png"):
        assert (tmp_path / name).read_bytes().startswith(b"\x89PNG")


def test_every_variable_of_maps_nc_is_described_in_the_manual(site_maps):
    page = (Path(__file__).resolve().parents[2] / "docs" / "reference" / "results.md").read_text()
    described = set(re.findall(r"`([^`\n]+)`", page))
    missing = sorted(str(v) for v in site_maps.variables if str(v) not in described)
    assert not missing, f"maps.nc: variables not in results.md: {missing}"
