#!/usr/bin/env bash
# Installs the Debian packages the build, tests and tools need, when missing.
#   tools/install-deps.sh           the build and `sealhost run`
#   tools/install-deps.sh --tests   that, and what only the tests and the
#                                   reservoir-simulation example add: OPM Flow
#                                   and its Python readers (about 240 MB), pytest,
#                                   GDAL's command-line tools, rasterio and
#                                   rioxarray (the map checks and
#                                   examples/site/make_maps.py), headless
#                                   Chromium and poppler-utils (the report's
#                                   rendering, its PDF and the text of it),
#                                   Sphinx and MathJax (the manual, its
#                                   formulas typeset without a network)
set -euo pipefail
packages=(
  cmake g++ make pkg-config libgtest-dev libbenchmark-dev
  libcli11-dev libtomlplusplus-dev nlohmann-json3-dev libssl-dev zlib1g-dev libnetcdf-dev
  libopenmpi-dev openmpi-bin libboost-dev
  libtiff-dev libgeotiff-dev libproj-dev libudunits2-dev libgeos-dev
)
test_packages=(
  g++-mingw-w64-x86-64 wine64
  clang-14 libclang-rt-14-dev
  python3-numpy python3-scipy python3-iapws python3-matplotlib python3-mpmath
  python3-pandas python3-xarray python3-tomli-w python3-pytest python3-netcdf4 python3-sphinx python3-myst-parser furo libjs-mathjax
  libopm-simulators-bin python3-opm-common python3-openturns
  gdal-bin python3-rasterio python3-rioxarray
  chromium poppler-utils
)
case "${1:-}" in
  "") ;;
  --tests) packages+=("${test_packages[@]}") ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
