#!/usr/bin/env bash
# The Debian package of kvpack (make package) as a build machine installs it, for
# debian_package_test: made by CPack from this build, its control data in info.txt, unpacked with
# dpkg-deb -x under root/, and that kvpack, run from there without --stub or --runtime, builds
#   installed.exe        the payload below for the bench's architecture, with its --version in
#                        version.txt (which names the stubs and libraries under root/)
#   installed_reference/ the payload as 7zz extracts it from the image, for comparison
set -euo pipefail
: "${OUT:?}" "${HOSTBIN:?}" "${ARCH:?}" "${SEVENZ:?7zz is needed}"
source "$(dirname "$0")/../../tools/kvpack-fields.sh"
host=$(cd "$HOSTBIN/.." && pwd)
work="$OUT/work"
rm -rf "$work" "$OUT/root" "$OUT/installed_reference"
mkdir -p "$work"

cpack --config "$host/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log"
debs=("$work"/deb/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "CPack made ${#debs[@]} packages" >&2; exit 1; }
dpkg-deb --info "${debs[0]}" >"$OUT/info.txt"
dpkg-deb -x "${debs[0]}" "$OUT/root"
kvpack="$OUT/root/usr/bin/kvpack"
"$kvpack" --version >"$OUT/version.txt"

payload="$work/payload"
mkdir -p "$payload/Docs" "$payload/bin"
printf 'installed by the packaged kvpack\r\n' >"$payload/readme.txt"
printf 'docs\r\n' >"$payload/Docs/guide.txt"
head -c 50000 /dev/zero | tr '\0' 'z' >"$payload/bin/data.bin"
find "$payload" -type f -exec touch -d '2022-02-02 02:02:02 UTC' {} +
"$kvpack" build --quiet --arch "$ARCH" --payload "$payload" --out "$OUT/installed.exe" \
  --title "Packaged kvpack"
read -r at size <<<"$(kvpack_fields "$kvpack" verify "$OUT/installed.exe" payload.offset payload.size)"
dd if="$OUT/installed.exe" of="$work/payload.7z" bs=64K iflag=skip_bytes,count_bytes skip="$at" \
  count="$size" status=none
"$SEVENZ" x -bd -y -o"$OUT/installed_reference" "$work/payload.7z" >/dev/null
rm -rf "$work"
