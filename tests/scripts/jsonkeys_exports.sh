#!/bin/bash
# Every JSON key constant of the two lists must be a dynamic symbol of
# libjsonkeys.so: a constant that is missing, defined twice or hidden would
# break plugins only when they load.
set -euo pipefail
build=$1
source_dir=$2
lib=$build/home/lib64/libjsonkeys.so
[ -f "$lib" ] || { echo "missing $lib"; exit 1; }

symbols=$(nm -D --defined-only "$lib")
exported() { grep -c " [DdRr] $1" <<<"$symbols" || true; }
listed() { grep -c '^ZALTRA_JSON_KEY(' "$source_dir/libjsonkeys/$1"; }

general=$(exported _ZN9constants13JsonConstants)
kavrix=$(exported _ZN15kavrixConstants13JsonConstants)
general_listed=$(listed JsonConstantList.h)
kavrix_listed=$(listed KavrixJsonConstantList.h)
echo "constants::JsonConstants: $general of $general_listed, kavrixConstants::JsonConstants: $kavrix of $kavrix_listed"
[ "$general_listed" -gt 0 ] && [ "$general" -eq "$general_listed" ] &&
  [ "$kavrix_listed" -gt 0 ] && [ "$kavrix" -eq "$kavrix_listed" ]
