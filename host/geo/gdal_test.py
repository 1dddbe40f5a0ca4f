"""The map files of host/geo as GDAL's command-line tools see them, and the
resampler against gdalwarp where the rules coincide: bilinear where the map
is coarser than the cells (away from the map's outer half cells, where
gdalwarp and the clamped centres differ), average over aligned blocks where
it is finer.

Run by CTest with GEO_TOOL set to the geo_tool program; needs gdal-bin
(skipped without it) and numpy.
"""
import json
import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

pytestmark = pytest.mark.skipif(shutil.which("gdalinfo") is None or shutil.which("gdalwarp") is None,
                                reason="GDAL's command-line tools (gdal-bin) are not installed")

TOOL = os.environ.get("GEO_TOOL", "")
CRS = "EPSG:32631"
X0, Y0, CELL, NX, NY = 430000.0, 5800000.0, 100.0, 30, 20


# ASCII grids read as doubles (GDAL's default for decimals is Float32).
ENV = dict(os.environ, AAIGRID_DATATYPE="Float64")


def run(*args):
    done = subprocess.run([str(a) for a in args], capture_output=True, text=True, env=ENV)
    assert done.returncode == 0, f"{args[0]} failed:\n{done.stdout}\n{done.stderr}"
    return done.stdout


def write_asc(path, values, left, bottom, cell, nodata=None):
    """An ESRI ASCII grid with its .prj; rows of `values` north first."""
    rows, cols = values.shape
    head = f"ncols {cols}\nnrows {rows}\nxllcorner {left!r}\nyllcorner {bottom!r}\ncellsize {cell!r}\n"
    if nodata is not None:
        head += f"NODATA_value {nodata!r}\n"
    body = "\n".join(" ".join(repr(float(v)) for v in row) for row in values)
    path.write_text(head + body + "\n")
    esri = run("gdalsrsinfo", "-o", "wkt_esri", CRS).strip()
    path.with_suffix(".prj").write_text(esri + "\n")


def read_with_gdal(path):
    """The first band as numpy through gdal_translate to an ASCII grid."""
    asc = path.with_name(path.name + ".gdal.asc")
    run("gdal_translate", "-q", "-of", "AAIGrid", path, asc)
    lines = asc.read_text().split("\n")
    head = {}
    while lines and lines[0].split() and lines[0].split()[0][0].isalpha():
        key, value = lines.pop(0).split()
        head[key.lower()] = value
    values = np.array([[float(v) for v in line.split()] for line in lines if line.strip()])
    if "nodata_value" in head:
        values[values == float(head["nodata_value"])] = np.nan
    return values


def resample(tmp, source, grid=(X0, Y0, CELL, NX, NY), crs=CRS):
    x0, y0, cell, nx, ny = grid
    tif, nc = tmp / "ours.tif", tmp / "ours.nc"
    run(TOOL, source, "--crs", crs, "--origin", x0, y0, "--cell", cell, "--nx", nx, "--ny", ny,
        "--tif", tif, "--nc", nc)
    return tif, nc


def gdalwarp(tmp, source, method, grid=(X0, Y0, CELL, NX, NY)):
    x0, y0, cell, nx, ny = grid
    out = tmp / f"gdal-{method}.tif"
    run("gdalwarp", "-q", "-overwrite", "-r", method, "-t_srs", CRS, "-te", x0, y0, x0 + nx * cell, y0 + ny * cell,
        "-tr", cell, cell, "-ot", "Float64", source, out)
    return out


def smooth_field(rng, rows, cols):
    y, x = np.mgrid[0:rows, 0:cols]
    return 1000 + 50 * np.sin(x / 3.0) * np.cos(y / 4.0) + 5 * rng.standard_normal((rows, cols))


@pytest.fixture
def tmp(tmp_path):
    if not TOOL:
        pytest.skip("GEO_TOOL is not set (run through ctest)")
    return tmp_path


def gdalinfo(path):
    return json.loads(run("gdalinfo", "-json", path))


@pytest.mark.parametrize("kind", ["tif", "nc"])
def test_gdalinfo_reads_crs_origin_and_cell_size(tmp, kind):
    source = tmp / "map.asc"
    write_asc(source, smooth_field(np.random.default_rng(1), 24, 34), X0 - 200, Y0 - 200, CELL)
    tif, nc = resample(tmp, source)
    info = gdalinfo(tif if kind == "tif" else nc)
    assert info["size"] == [NX, NY]
    assert info["geoTransform"] == pytest.approx([X0, CELL, 0, Y0 + NY * CELL, 0, -CELL], abs=1e-6)
    assert info["stac"]["proj:epsg"] == 32631
    band = info["bands"][0]
    assert np.isnan(float(band["noDataValue"]))


def test_transverse_mercator_without_epsg_code(tmp):
    tm = "+proj=tmerc +lat_0=0 +lon_0=4.25 +k=0.9996 +x_0=500000 +y_0=0 +datum=WGS84 +units=m +no_defs +type=crs"
    source = tmp / "map.asc"
    write_asc(source, smooth_field(np.random.default_rng(2), 24, 34), X0 - 200, Y0 - 200, CELL)
    source.with_suffix(".prj").write_text(run("gdalsrsinfo", "-o", "wkt_esri", tm).strip() + "\n")
    tif, _ = resample(tmp, source, crs=tm)
    wkt = gdalinfo(tif)["coordinateSystem"]["wkt"]
    assert "Transverse Mercator" in wkt and '"Longitude of natural origin",4.25' in wkt
    # And the keys GDAL writes for such a CRS read as the same CRS here.
    theirs = tmp / "gdal-tm.tif"
    run("gdal_translate", "-q", "-a_srs", tm, source, theirs)
    resample(tmp, theirs, crs=tm)


def test_bilinear_matches_gdalwarp_where_the_map_is_coarser(tmp):
    coarse = 300.0
    rows, cols = 10, 14
    values = smooth_field(np.random.default_rng(3), rows, cols)
    source = tmp / "coarse.asc"
    # The map reaches 300 m beyond the grid on every side.
    write_asc(source, values, X0 - coarse, Y0 - coarse, coarse)
    ours = read_with_gdal(resample(tmp, source)[0])
    theirs = read_with_gdal(gdalwarp(tmp, source, "bilinear"))
    assert ours.shape == theirs.shape == (NY, NX)
    np.testing.assert_allclose(ours, theirs, rtol=1e-9)


def test_area_weighting_matches_gdalwarp_average_where_the_map_is_finer(tmp):
    fine = 25.0
    rows, cols = NY * 4 + 8, NX * 4 + 8
    values = smooth_field(np.random.default_rng(4), rows, cols)
    source = tmp / "fine.asc"
    write_asc(source, values, X0 - 4 * fine, Y0 - 4 * fine, fine)
    ours = read_with_gdal(resample(tmp, source)[0])
    theirs = read_with_gdal(gdalwarp(tmp, source, "average"))
    np.testing.assert_allclose(ours, theirs, rtol=1e-9)


def test_outputs_lie_over_the_input_map(tmp):
    """Resampled onto cells that coincide with the map's, every cell is the
    map's own cell as GDAL places both files."""
    values = smooth_field(np.random.default_rng(5), 24, 34)
    source = tmp / "map.asc"
    write_asc(source, values, X0 - 200, Y0 - 200, CELL)
    tif, nc = resample(tmp, source)
    # Rows 2.. and columns 2.. of the map are the grid's cells.
    expected = values[2:2 + NY, 2:2 + NX]
    np.testing.assert_array_equal(read_with_gdal(tif), expected)
    np.testing.assert_array_equal(read_with_gdal(nc), expected)


def test_example_site_maps_load_onto_the_site_grid(tmp):
    maps = pathlib.Path(__file__).resolve().parents[2] / "examples" / "site" / "maps"
    counts = {}
    for name in ["seal_base_depth.tif", "thickness.nc", "permeability.tif", "porosity.asc", "active.tif"]:
        out = run(TOOL, maps / name, "--crs", CRS, "--origin", X0, Y0, "--cell", 100, "--nx", 100, "--ny", 100)
        counts[name] = int(out.split()[0])
    assert counts["seal_base_depth.tif"] < 10000  # the corner without data
    assert all(counts[n] == 10000 for n in counts if n != "seal_base_depth.tif")


def test_rioxarray_places_both_outputs_like_the_input(tmp):
    """rioxarray (as xarray users and QGIS through GDAL see the files) finds
    the same CRS and the same cell corners in the input map and in both
    outputs."""
    os.environ["AAIGRID_DATATYPE"] = "Float64"  # the input as doubles, as the tools read it above
    rioxarray = pytest.importorskip("rioxarray")
    xarray = pytest.importorskip("xarray")
    values = smooth_field(np.random.default_rng(6), 24, 34)
    source = tmp / "map.asc"
    write_asc(source, values, X0 - 200, Y0 - 200, CELL)
    tif, nc = resample(tmp, source)
    original = rioxarray.open_rasterio(source).squeeze()
    for out in (rioxarray.open_rasterio(tif).squeeze(),
                xarray.open_dataset(nc, decode_coords="all")["value"].isel(time=0)):
        assert out.rio.crs.to_epsg() == 32631
        assert tuple(out.rio.transform())[:6] == pytest.approx((CELL, 0, X0, 0, -CELL, Y0 + NY * CELL))
        # Every output cell centre is a centre of the input with the same value.
        for j, i in [(0, 0), (NY - 1, NX - 1), (7, 11)]:
            x, y = float(out.x[i]), float(out.y[j])
            assert float(out.sel(x=x, y=y)) == float(original.sel(x=x, y=y, method="nearest", tolerance=1e-6))
