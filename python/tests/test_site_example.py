"""The example site end to end (examples/site): sealhost runs
scenario.toml, placed in UTM zone 31N with every kind of map, in a scratch
folder ($SEALFLOW_SITE_OUT, else a temporary one); its GeoTIFFs say what
GDAL's gdalinfo reads, maps.nc lies over the input maps cell for cell,
and Python reads and draws the results."""
import ctypes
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
def test_the_geotiffs_hold_every_report_time_of_maps_nc(site_results, site_maps, variable):
    """Band by band the values of maps.nc, bit for bit, each band with the
    description, unit and date gdalinfo shows."""
    path = site_results / "maps" / f"{variable}.tif"
    with rasterio.open(path) as src:
        assert src.count == site_maps.sizes["time"]
        for band in range(1, src.count + 1):
            values = src.read(band, masked=True).filled(np.nan)
            np.testing.assert_array_equal(values, site_maps[variable].isel(time=band - 1).to_numpy())
    info = gdalinfo(path)
    dates = np.datetime_as_string(xr.decode_cf(site_maps)["time"].to_numpy(), unit="D")
    for band, date, years in zip(info["bands"], dates, site_maps["years"].to_numpy()):
        assert band["description"] == f"{variable} at {date} ({years:g} years)"
        assert band["unit"] == site_maps[variable].attrs["units"]
        assert band["metadata"][""]["DATE"] == date
    assert (path.with_suffix(".qml")).read_text().count("<item ") == 9


def test_maps_nc_time_is_cf(site_results, site_maps):
    """time in "days since <start_date>" with its calendar, decoded to dates
    by xarray and read by UDUNITS-2; the years beside it."""
    time = site_maps["time"]
    start = sealflow.read_results(site_results).scenario["run"]["start_date"]
    assert time.attrs["units"] == f"days since {start} 00:00:00"
    assert time.attrs["calendar"] == "proleptic_gregorian" and time.attrs["axis"] == "T"
    np.testing.assert_array_equal(time.to_numpy(), site_maps["years"].to_numpy() * 365.25)
    with xr.open_dataset(site_results / "maps.nc") as decoded:
        expected = np.datetime64(start) + (site_maps["years"].to_numpy() * 365.25 * 86400).astype("timedelta64[s]")
        np.testing.assert_array_equal(decoded["time"].to_numpy(), expected.astype("datetime64[ns]"))
    udunits = ctypes.CDLL("libudunits2.so.0")
    for name in ("ut_read_xml", "ut_parse", "ut_set_error_message_handler", "ut_get_converter"):
        getattr(udunits, name).restype = ctypes.c_void_p
    udunits.cv_convert_double.restype = ctypes.c_double
    udunits.ut_set_error_message_handler(udunits.ut_ignore)
    system = ctypes.c_void_p(udunits.ut_read_xml(None))
    unit = ctypes.c_void_p(udunits.ut_parse(system, time.attrs["units"].encode(), 0))
    assert unit.value, f"UDUNITS-2 cannot read {time.attrs['units']!r}"
    # A time since an origin: its first report time as seconds since 1970.
    epoch = ctypes.c_void_p(udunits.ut_parse(system, b"seconds since 1970-01-01 00:00:00", 0))
    converter = ctypes.c_void_p(udunits.ut_get_converter(unit, epoch))
    assert converter.value
    seconds = udunits.cv_convert_double(converter, ctypes.c_double(float(time[0])))
    assert seconds == (expected[0] - np.datetime64("1970-01-01T00:00:00")) / np.timedelta64(1, "s")


def test_outlines_enclose_the_cells_above_each_level(site_results, site_maps):
    """ogrinfo reads the outlines in the study's CRS; each outline's area is
    that of the cells above its level in maps.nc within a cell per ring."""
    if shutil.which("ogrinfo") is None:
        pytest.skip("GDAL's command-line tools (gdal-bin) are not installed")
    path = site_results / "outlines.geojson"
    done = subprocess.run(["ogrinfo", "-ro", "-al", "-so", str(path)], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert 'ID["EPSG",32631]' in done.stdout
    ogr = pytest.importorskip("osgeo.ogr")
    cell_area = 100.0 * 100.0
    last = site_maps.isel(time=-1)
    dataset = ogr.Open(str(path))
    layer = dataset.GetLayer(0)
    assert layer.GetSpatialRef().GetAuthorityCode(None) == "32631"
    seen = []
    for feature in layer:
        quantity, level = feature.GetField("quantity"), feature.GetField("level")
        cells = int((last[quantity].to_numpy() > level).sum())
        geometry = feature.GetGeometryRef()
        rings = sum(geometry.GetGeometryRef(i).GetGeometryCount() for i in range(geometry.GetGeometryCount()))
        assert abs(geometry.GetArea() - cells * cell_area) <= max(rings, 1) * cell_area
        assert feature.GetField("cells") == cells
        seen.append((quantity, level))
    assert seen[:3] == [("co2_leak_probability", p) for p in (0.01, 0.1, 0.5)]
    wgs84 = ogr.Open(str(site_results / "outlines_wgs84.geojson"))  # kept open while its layer is read
    lonlat = wgs84.GetLayer(0)
    assert lonlat.GetFeatureCount() == len(seen)
    west, east, south, north = lonlat.GetExtent()
    assert 2.0 < west < east < 2.2 and 52.3 < south < north < 52.5  # UTM 31N at 430-440 km E, 5800-5810 km N


def test_cell_statistics_leave_inactive_cells_empty(site_results, site_maps):
    cells = sealflow.read_results(site_results).cell_statistics.sort_values("cell")
    grid = cells["co2_p90_tonnes"].to_numpy().reshape(100, 100)[::-1]  # rows from north, as maps.nc
    active = site_maps["active"].to_numpy() == 1
    assert np.isnan(grid[~active]).all() and np.isfinite(grid[active]).all()
    np.testing.assert_array_equal(grid[active], site_maps["co2_p90"].isel(time=-1).to_numpy()[active])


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
