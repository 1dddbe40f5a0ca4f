#!/usr/bin/python3
"""Writes the seed corpus of fuzz_maps: fuzz/corpus/maps/<name>.

Each seed is a format byte (0 GeoTIFF, 1 ESRI ASCII grid, 2 by the file's
first bytes) and the file: small maps of the GeoTIFF and ASCII grid
readers' layouts, under the 4096 bytes run_fuzz.sh gives an input (the
target leaves NetCDF out; see fuzz_maps.cpp).  Needs python3-rasterio.

    /usr/bin/python3 fuzz/make_map_corpus.py
"""
import pathlib
import tempfile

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


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    asc = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n1 2 3\n4 -9999 6\n"
    seeds = {
        "tiff-float32-deflate": bytes([0]) + tiff("float32", nodata=-9999, compress="deflate", predictor=3),
        "tiff-uint8-lzw-tiled": bytes([0]) + tiff("uint8", compress="lzw", tiled=True, blockxsize=16, blockysize=16),
        "tiff-int16-plain": bytes([2]) + tiff("int16"),
        "ascii-grid": bytes([1]) + asc.encode(),
        "ascii-grid-centre": bytes([1]) + asc.replace("corner", "center").encode(),
    }
    for name, data in seeds.items():
        assert len(data) <= 4096, (name, len(data))
        (OUT / name).write_bytes(data)
    print(f"wrote {len(seeds)} seeds under {OUT}")


if __name__ == "__main__":
    main()
