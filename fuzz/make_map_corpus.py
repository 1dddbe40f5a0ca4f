#!/usr/bin/python3
"""Writes the seed corpus of fuzz_maps: fuzz/corpus/maps/<name>.

Each seed is a format byte (0 GeoTIFF, 1 ESRI ASCII grid, 2 NetCDF, 3 by
the file's first bytes) and the file: small maps of each reader's layouts,
under the 4096 bytes run_fuzz.sh gives an input.  Needs python3-rasterio
and python3-netcdf4.

    /usr/bin/python3 fuzz/make_map_corpus.py
"""
import pathlib
import tempfile

import netCDF4
import numpy as np
import rasterio
from rasterio.transform import from_origin

OUT = pathlib.Path(__file__).resolve().parent / "corpus" / "maps"


def tiff(dtype, nodata=None, **options):
    values = (np.arange(36).reshape(6, 6) * 1.5).astype(dtype)
    with tempfile.TemporaryDirectory() as d:
        p = pathlib.Path(d) / "m.tif"
        with rasterio.open(p, "w", driver="GTiff", width=6, height=6, count=1, dtype=dtype, crs="EPSG:32631",
                           transform=from_origin(430000, 5800600, 100, 100), nodata=nodata, **options) as dst:
            dst.write(values, 1)
        return p.read_bytes()


def netcdf(descending):
    with tempfile.TemporaryDirectory() as d:
        p = pathlib.Path(d) / "m.nc"
        with netCDF4.Dataset(p, "w", format="NETCDF3_CLASSIC") as nc:
            nc.createDimension("y", 4)
            nc.createDimension("x", 5)
            y = nc.createVariable("y", "f8", ("y",))
            x = nc.createVariable("x", "f8", ("x",))
            y[:] = (np.arange(4) * 100 + 50)[::-1 if descending else 1]
            x[:] = np.arange(5) * 100 + 50
            crs = nc.createVariable("crs", "i4")
            crs.spatial_ref = 'PROJCS["WGS 84 / UTM zone 31N",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",' \
                              '6378137,298.257223563]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],' \
                              'PROJECTION["Transverse_Mercator"],PARAMETER["central_meridian",3],' \
                              'PARAMETER["scale_factor",0.9996],PARAMETER["false_easting",500000],UNIT["metre",1]]'
            v = nc.createVariable("thickness", "f4", ("y", "x"), fill_value=-1.0)
            v.grid_mapping = "crs"
            v[:] = np.arange(20).reshape(4, 5)
        return p.read_bytes()


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    asc = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n1 2 3\n4 -9999 6\n"
    seeds = {
        "tiff-float32-deflate": bytes([0]) + tiff("float32", nodata=-9999, compress="deflate", predictor=3),
        "tiff-uint8-lzw-tiled": bytes([0]) + tiff("uint8", compress="lzw", tiled=True, blockxsize=16, blockysize=16),
        "tiff-int16-plain": bytes([3]) + tiff("int16"),
        "ascii-grid": bytes([1]) + asc.encode(),
        "ascii-grid-centre": bytes([1]) + asc.replace("corner", "center").encode(),
        "netcdf-rows-down": bytes([2]) + netcdf(True),
        "netcdf-rows-up": bytes([3]) + netcdf(False),
    }
    for name, data in seeds.items():
        assert len(data) <= 4096, (name, len(data))
        (OUT / name).write_bytes(data)
    print(f"wrote {len(seeds)} seeds under {OUT}")


if __name__ == "__main__":
    main()
