#!/usr/bin/python3
"""Writes the maps of the example site under examples/site/maps/.

A synthetic site in UTM zone 31N (EPSG:32631): the seal grid of 100 x 100
cells of 100 m has its lower-left corner at (430000, 5800000); the maps are
120 x 120 cells of 100 m reaching 1 km beyond it on every side.

    seal_base_depth.tif  m below the surface, a dome from about 1300 m on
                         the flanks to 1100 m at the crest; no data in the
                         north-west corner (float32 GeoTIFF, DEFLATE)
    thickness.nc         m, 80 m in the west thinning to 25 m in the east
                         (CF NetCDF, rows from south to north)
    permeability.tif     mD, log-linear from 1e-4 in the south-west to
                         1e-2 in the north-east (float32 GeoTIFF, LZW, tiled)
    porosity.asc (.prj)  0.06 to 0.14 across the site (ESRI ASCII grid)
    active.tif           1, 0 around an old well (uint8 GeoTIFF)

Seeded: the same files every run.  Needs python3-rasterio and
python3-netcdf4.

    /usr/bin/python3 examples/site/make_maps.py
"""
import pathlib

import netCDF4
import numpy as np
import rasterio
from rasterio.crs import CRS
from rasterio.transform import from_origin

CRS_CODE = "EPSG:32631"
X0, Y0 = 430000.0, 5800000.0      # the seal grid's lower-left corner
GRID_SIDE, CELL = 100, 100.0       # the seal grid
MARGIN, N = 10, 120                # map cells beyond the grid, map side
LEFT, TOP = X0 - MARGIN * CELL, Y0 + (GRID_SIDE + MARGIN) * CELL
NOTE = "Written by examples/site/make_maps.py (seeded); rerun it to regenerate"


def smooth_noise(rng, scale):
    """Noise smoothed over about 5 cells, of standard deviation `scale`."""
    noise = rng.standard_normal((N + 8, N + 8))
    kernel = np.ones(9) / 9
    for axis in (0, 1):
        noise = np.apply_along_axis(lambda v: np.convolve(v, kernel, mode="same"), axis, noise)
    noise = noise[4:-4, 4:-4]
    return scale * noise / noise.std()


def write_tif(path, values, dtype, nodata=None, **options):
    profile = dict(driver="GTiff", width=N, height=N, count=1, dtype=dtype, crs=CRS.from_string(CRS_CODE),
                   transform=from_origin(LEFT, TOP, CELL, CELL), nodata=nodata, **options)
    with rasterio.open(path, "w", **profile) as dst:
        dst.write(values.astype(dtype), 1)
        dst.update_tags(TIFFTAG_IMAGEDESCRIPTION=NOTE)


def main():
    out = pathlib.Path(__file__).resolve().parent / "maps"
    out.mkdir(exist_ok=True)
    rng = np.random.default_rng(20261225)
    # Cell centres, rows from north to south as in the files.
    x = LEFT + (np.arange(N) + 0.5) * CELL
    y = TOP - (np.arange(N) + 0.5) * CELL
    xx, yy = np.meshgrid(x, y)
    u = (xx - LEFT) / (N * CELL)            # 0 west .. 1 east
    v = (yy - (TOP - N * CELL)) / (N * CELL)  # 0 south .. 1 north

    crest_x, crest_y = X0 + 5200.0, Y0 + 4600.0
    r2 = ((xx - crest_x) ** 2 + (yy - crest_y) ** 2) / (3000.0 ** 2)
    depth = 1300.0 - 200.0 * np.exp(-0.5 * r2) + smooth_noise(rng, 3.0)
    depth = np.round(depth, 1)
    corner = (np.arange(N)[None, :] + np.arange(N)[:, None]) < 40   # north-west: small column and row
    depth[corner] = -9999.0
    write_tif(out / "seal_base_depth.tif", depth, "float32", nodata=-9999.0, compress="deflate", predictor=3)

    thickness = np.round(80.0 - 55.0 * u + smooth_noise(rng, 2.0), 2)
    with netCDF4.Dataset(out / "thickness.nc", "w", format="NETCDF4") as nc:
        nc.Conventions = "CF-1.8"
        nc.source = NOTE
        nc.createDimension("y", N)
        nc.createDimension("x", N)
        vy = nc.createVariable("y", "f8", ("y",))
        vx = nc.createVariable("x", "f8", ("x",))
        vy.standard_name, vy.units = "projection_y_coordinate", "m"
        vx.standard_name, vx.units = "projection_x_coordinate", "m"
        vy[:] = y[::-1]
        vx[:] = x
        crs = nc.createVariable("crs", "i4")
        crs.grid_mapping_name = "transverse_mercator"
        crs.crs_wkt = CRS.from_string(CRS_CODE).to_wkt()
        t = nc.createVariable("thickness", "f4", ("y", "x"), zlib=True, fill_value=np.float32(-1.0))
        t.units, t.long_name, t.grid_mapping = "m", "seal thickness", "crs"
        t[:] = thickness[::-1].astype("f4")

    log_k = -4.0 + 1.0 * u + 1.0 * v + smooth_noise(rng, 0.1)
    write_tif(out / "permeability.tif", np.round(10.0 ** log_k, 7), "float32", compress="lzw", predictor=3,
              tiled=True, blockxsize=64, blockysize=64)

    porosity = np.round(0.06 + 0.08 * (0.5 * u + 0.5 * (1 - v)) + smooth_noise(rng, 0.003), 4)
    with open(out / "porosity.asc", "w") as f:
        f.write(f"ncols {N}\nnrows {N}\nxllcorner {LEFT:.1f}\nyllcorner {TOP - N * CELL:.1f}\n"
                f"cellsize {CELL:.1f}\nNODATA_value -9999\n")
        for row in porosity:
            f.write(" ".join(f"{p:.4f}" for p in row) + "\n")
    (out / "porosity.prj").write_text(CRS.from_string(CRS_CODE).to_wkt(version="WKT1_ESRI") + "\n")

    well = ((xx - (X0 + 2500.0)) ** 2 + (yy - (Y0 + 7500.0)) ** 2) < 300.0 ** 2
    write_tif(out / "active.tif", np.where(well, 0, 1), "uint8", compress="deflate")
    total = sum(p.stat().st_size for p in out.iterdir())
    print(f"wrote {len(list(out.iterdir()))} files, {total / 1000:.0f} kB, under {out}")


if __name__ == "__main__":
    main()
