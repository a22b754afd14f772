#!/bin/bash
# Every JSON key constant must be a dynamic symbol of libjsonkeys.so: a
# constant that is missing, defined twice or hidden would break plugins only
# when they load.
set -euo pipefail
build=$1
lib=$build/home/lib64/libjsonkeys.so
[ -f "$lib" ] || { echo "missing $lib"; exit 1; }

symbols=$(nm -D --defined-only "$lib")
count() { grep -c " [DdRr] $1" <<<"$symbols" || true; }

general=$(count _ZN9constants13JsonConstants)
kavrix=$(count _ZN15kavrixConstants13JsonConstants)
echo "constants::JsonConstants: $general, kavrixConstants::JsonConstants: $kavrix"
[ "$general" -eq 2641 ] && [ "$kavrix" -eq 83 ]
