#!/usr/bin/env bash
# Checks that each of the nine plug-ins exports exactly its one entry,
# undecorated, and nothing else.
#   check_exports.sh elf <folder>   Linux .so files (nm -D)
#   check_exports.sh pe  <folder>   Windows .dll files (objdump -p)
set -euo pipefail
kind=$1
dir=$2
declare -A entries=(
  [barrierflux]=barrierFlux [crackgrid]=crackGrid [plumefield]=plumeField
  [dissolvtab]=Solubility [rhotab]=CO2Density [leakwriter]=leakWriter
  [sitewriter]=siteWriter [porewriter]=poreWriter [layerwriter]=layerWriter)
status=0
for name in "${!entries[@]}"; do
  case $kind in
    elf)
      file=$dir/$name.so
      exports=$(nm -D --defined-only "$file" | awk '$2 ~ /^[A-Za-z]$/ && $2 != "U" {print $3}' | sort) ;;
    pe)
      file=$dir/$name.dll
      objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
      exports=$("$objdump" -p "$file" | awk '
        /\[Ordinal\/Name Pointer\] Table/ {table = 1; next}
        table && /^[[:space:]]*\[[[:space:]]*[0-9]+\]/ {print $NF; next}
        table && NF == 0 {table = 0}' | sort) ;;
    *) echo "usage: $0 elf|pe <folder>" >&2; exit 2 ;;
  esac
  if [ "$exports" != "${entries[$name]}" ]; then
    echo "FAIL $file exports: $(echo $exports | tr '\n' ' ') (expected only ${entries[$name]})"
    status=1
  else
    echo "ok   $file exports ${entries[$name]}"
  fi
done
exit $status
