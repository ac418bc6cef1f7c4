#!/usr/bin/env bash
# The products build reproducibly: a second, clean build of the same sources in other folders
# (the source tree and the LZMA SDK copied elsewhere, the build folder elsewhere again) gives
# byte for byte the kvpack, kvsfx.exe, ZUDada.dll and runtime files of BUILD, for both
# architectures. Only what those are made of is built the second time: kvpack and the generators
# on the host, the stub and the runtime folder of each Windows half, configured as cmake/Host.cmake
# configures its sub-builds. Prints each file that differs and exits 1 if any does.
#   check-reproducible.sh BUILD
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: check-reproducible.sh BUILD}" && pwd)
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
build_type=$(cache_value CMAKE_BUILD_TYPE)
sdk=$(cache_value KV_LZMA_SDK_DIR)
jobs=$(nproc)

work=$(mktemp -d "${TMPDIR:-/tmp}/kvsfx-again.XXXXXX")
trap 'rm -rf "$work"' EXIT
other_src="$work/checkout/kvsfx"
other_sdk="$work/third-party/lzma/C"
other="$work/out/build-2"
mkdir -p "$other_src" "$other_sdk" "$other"

# The sources as they are (tracked and new files, not what git ignores; outside a git checkout,
# everything but the build folders), and the SDK's.
source_files() {
  if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$src" ls-files -z --cached --others --exclude-standard
  else
    (cd "$src" && find . \( -name 'build' -o -name 'build-*' \) -prune -o -type f -print0)
  fi
}
(cd "$src" && source_files | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf -) | tar -xf - -C "$other_src"
cp -a "$sdk/." "$other_sdk/"

log="$work/build.log"
step() {  # step WHAT COMMAND...: runs a step of the second build, its output into the log
  if ! "${@:2}" >>"$log" 2>&1; then
    echo "reproducible: the second build failed while $1:" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
}
step "configuring the host half" cmake -S "$other_src" -B "$other" -DCMAKE_BUILD_TYPE="$build_type" \
  -DKV_LZMA_SDK_DIR="$other_sdk"
step "building kvpack and the generators" cmake --build "$other" -j "$jobs" \
  --target kvpack kvsfx_icon runtime_images
for half in "x86 mingw-i686.cmake win bin" "x64 mingw-x86_64.cmake win64 bin/x64"; do
  read -r arch toolchain dir products <<<"$half"
  step "configuring the $arch half" cmake -S "$other_src" -B "$other/$dir" \
    -DCMAKE_TOOLCHAIN_FILE="$other_src/cmake/$toolchain" -DCMAKE_BUILD_TYPE="$build_type" \
    -DKV_ARCH="$arch" -DKV_BIN_DIR="$other/$products" -DKV_HOST_BIN_DIR="$other/bin" \
    -DKV_HOST_BUILD_DIR="$other" -DKV_LZMA_SDK_DIR="$other_sdk"
  step "building the $arch products" cmake --build "$other/$dir" -j "$jobs" \
    --target kvsfx kvruntime_folder
done

# Every product of both builds, by its path below bin/.
products() {
  (cd "$1/bin" && { echo kvpack; for d in . x64; do echo "$d/kvsfx.exe"; echo "$d/ZUDada.dll"
    find "$d/runtime" -type f | sort; done; })
}
status=0
compared=0
while read -r product; do
  if [ ! -f "$other/bin/$product" ] || [ ! -f "$build/bin/$product" ]; then
    echo "reproducible: $product is missing from one of the builds"
    status=1
  elif ! cmp -s "$build/bin/$product" "$other/bin/$product"; then
    echo "reproducible: $product differs: $(cmp "$build/bin/$product" "$other/bin/$product" | head -1)"
    status=1
  fi
  compared=$((compared + 1))
done < <({ products "$build"; products "$other"; } | sort -u)
[ "$(products "$build")" = "$(products "$other")" ] ||
  { echo "reproducible: the builds made other sets of products"; status=1; }
echo "reproducible: $compared products compared with a second build in another folder"
exit $status
