#!/usr/bin/env bash
# Installs the Debian packages the build, tests and tools need, when missing.
set -euo pipefail
packages=(
  cmake g++ make libgtest-dev libbenchmark-dev
  libcli11-dev libtomlplusplus-dev
  g++-mingw-w64-x86-64 wine64
  clang-14 libclang-rt-14-dev
  python3-numpy python3-scipy python3-iapws python3-matplotlib python3-mpmath
)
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
