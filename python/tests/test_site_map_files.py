"""Map files as GIS tools write them give the study their contents mean:
each variant of one of the example site's maps (written with GDAL,
rasterio and netCDF4) runs the same short study as the map it stands for,
bit for bit, or to 1e-9 where the variant is in another unit."""
import shutil

import numpy as np
import pandas as pd
import pytest
import tomli_w
import tomllib

from conftest import sealhost

gdal = pytest.importorskip("osgeo.gdal")
osr = pytest.importorskip("osgeo.osr")
netCDF4 = pytest.importorskip("netCDF4")
rasterio = pytest.importorskip("rasterio")

from pathlib import Path  # noqa: E402

SITE = Path(__file__).resolve().parents[2] / "examples" / "site"
COMPARED = ("timeseries.csv", "statistics.csv", "cell_statistics.csv", "samples.csv")
gdal.UseExceptions()


def copy_geotiff(source, target, values=None, dtype=gdal.GDT_Float64, srs=None, band_setup=None, nodata=None):
    """`source`'s grid written by GDAL with `values` (default its own) as
    `dtype`, its CRS or `srs` (WKT), then `band_setup(band)`."""
    src = gdal.Open(str(source))
    band = src.GetRasterBand(1)
    data = band.ReadAsArray() if values is None else values
    out = gdal.GetDriverByName("GTiff").Create(str(target), src.RasterXSize, src.RasterYSize, 1, dtype)
    out.SetGeoTransform(src.GetGeoTransform())
    out.SetProjection(srs or src.GetProjection())
    b = out.GetRasterBand(1)
    no_data = band.GetNoDataValue() if nodata is None else nodata
    if no_data is not None:
        b.SetNoDataValue(no_data)
    if band_setup:
        band_setup(b)
    b.WriteArray(data)
    out = None


def edit_netcdf(source, target, edit):
    shutil.copy(source, target)
    with netCDF4.Dataset(target, "a") as d:
        edit(d)


def depth_quantised(folder):
    """The depth map with values on the Int16 steps of 0.25 m from 10 m, as
    float64 (the reference) and as GDAL's packed Int16 (scale, offset)."""
    with rasterio.open(SITE / "maps" / "seal_base_depth.tif") as src:
        depth = src.read(1, masked=True)
    raw = np.round((depth.filled(0) - 10) / 0.25).astype(np.int16)
    raw[depth.mask] = -32768
    exact = np.where(depth.mask, -9999.0, raw.astype(np.float64) * 0.25 + 10)
    copy_geotiff(SITE / "maps" / "seal_base_depth.tif", folder / "depth64.tif", exact, nodata=-9999.0)

    def packed(band):
        band.SetScale(0.25)
        band.SetOffset(10)
        band.SetUnitType("m")
    copy_geotiff(SITE / "maps" / "seal_base_depth.tif", folder / "depth16.tif", raw, gdal.GDT_Int16,
                 band_setup=packed, nodata=-32768)


def thickness_in_feet(folder):
    def feet(d):
        v = d["thickness"]
        v.set_auto_mask(False)
        data = v[:].astype(np.float64)
        v[:] = np.where(data == -1.0, -1.0, data / 0.3048)
        v.units = "ft"
    # A float64 copy in metres and one in feet, so that the unit alone differs.
    with netCDF4.Dataset(SITE / "maps" / "thickness.nc") as src, \
            netCDF4.Dataset(folder / "thick_m.nc", "w") as dst:
        for name, dim in src.dimensions.items():
            dst.createDimension(name, len(dim))
        for name, var in src.variables.items():
            dtype = np.float64 if name == "thickness" else var.dtype
            fill = {"fill_value": -1.0} if name == "thickness" else {}
            out = dst.createVariable(name, dtype, var.dimensions, **fill)
            out.setncatts({a: var.getncattr(a) for a in var.ncattrs() if a != "_FillValue"})
            var.set_auto_mask(False)
            out.set_auto_mask(False)
            out[...] = var[...]
    edit_netcdf(folder / "thick_m.nc", folder / "thick_ft.nc", feet)


def thickness_two_variables(folder):
    def second(d):
        v = d.createVariable("porosity_guess", "f4", ("y", "x"))
        v[:] = 0.1
        v.grid_mapping = "crs"
    edit_netcdf(SITE / "maps" / "thickness.nc", folder / "thick2.nc", second)


def thickness_cf_parameters(folder):
    def parameters(d):
        crs = d["crs"]
        crs.delncattr("crs_wkt")
        crs.setncatts(dict(grid_mapping_name="transverse_mercator", longitude_of_central_meridian=3.0,
                           latitude_of_projection_origin=0.0, scale_factor_at_central_meridian=0.9996,
                           false_easting=500000.0, false_northing=0.0, semi_major_axis=6378137.0,
                           inverse_flattening=298.257223563))
    edit_netcdf(SITE / "maps" / "thickness.nc", folder / "thick_cf.nc", parameters)


def permeability_by_conversion_code(folder):
    srs = osr.SpatialReference()
    srs.SetProjCS("unnamed")
    srs.SetWellKnownGeogCS("WGS84")
    srs.SetUTM(31, True)
    copy_geotiff(SITE / "maps" / "permeability.tif", folder / "perm_16031.tif", dtype=gdal.GDT_Float32,
                 srs=srs.ExportToWkt())


def active_uint64(folder):
    with rasterio.open(SITE / "maps" / "active.tif") as src:
        mask = src.read(1).astype(np.uint64)
    copy_geotiff(SITE / "maps" / "active.tif", folder / "active64.tif", mask, gdal.GDT_UInt64)


def with_map(key, file, variable=None):
    """The scenario edit that sets `key` ("section.key") to `file`."""
    def edit(scenario):
        section, name = key.split(".")
        value = scenario[section][name]
        value = dict(value) if isinstance(value, dict) else {}
        value["map"] = file
        if variable:
            value["variable"] = variable
        scenario[section][name] = value
    return edit


# (name, maker, reference edit, variant edit, relative tolerance)
CASES = [
    ("Int16 with scale and offset", depth_quantised, with_map("site.seal_base_depth", "maps/depth64.tif"),
     with_map("site.seal_base_depth", "maps/depth16.tif"), 0),
    ("two-variable NetCDF, variable named", thickness_two_variables, None,
     with_map("thickness.mean", "maps/thick2.nc", "thickness"), 0),
    ("thickness in feet", thickness_in_feet, with_map("thickness.mean", "maps/thick_m.nc"),
     with_map("thickness.mean", "maps/thick_ft.nc"), 1e-9),
    ("CF grid mapping by parameters", thickness_cf_parameters, None,
     with_map("thickness.mean", "maps/thick_cf.nc"), 0),
    ("UTM by conversion code 16031", permeability_by_conversion_code, None,
     with_map("permeability.mean", "maps/perm_16031.tif"), 0),
    ("uint64 active mask", active_uint64, None, with_map("site.active", "maps/active64.tif"), 0),
]


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    """A copy of the example site, its study shortened."""
    folder = tmp_path_factory.mktemp("variants") / "site"
    shutil.copytree(SITE, folder, ignore=shutil.ignore_patterns("Results*"))
    scenario = tomllib.loads((folder / "scenario.toml").read_text())
    scenario["run"].update(realizations=6, duration=10.0, report_interval=5)
    (folder / "base.toml").write_text(tomli_w.dumps(scenario))
    return folder


def run(site, name, edit):
    scenario = tomllib.loads((site / "base.toml").read_text())
    if edit:
        edit(scenario)
    (site / f"{name}.toml").write_text(tomli_w.dumps(scenario))
    done = sealhost("run", f"{name}.toml", "-o", f"out-{name}", cwd=site)
    assert done.returncode == 0, done.stderr
    return site / f"out-{name}"


@pytest.mark.parametrize("name, make, reference, variant, tolerance", CASES, ids=[c[0] for c in CASES])
def test_a_variant_runs_the_study_of_its_map(site, name, make, reference, variant, tolerance):
    make(site / "maps")
    key = "".join(c if c.isalnum() else "_" for c in name)
    expected, got = run(site, f"ref_{key}", reference), run(site, f"var_{key}", variant)
    for file in COMPARED:
        if tolerance == 0:
            assert (expected / file).read_bytes() == (got / file).read_bytes(), file
        else:
            a, b = pd.read_csv(expected / file), pd.read_csv(got / file)
            assert list(a.columns) == list(b.columns)
            numeric = a.select_dtypes("number").columns
            np.testing.assert_allclose(b[numeric].to_numpy(), a[numeric].to_numpy(), rtol=tolerance, atol=1e-300,
                                       err_msg=file)
