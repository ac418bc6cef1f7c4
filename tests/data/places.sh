#!/usr/bin/env bash
# A folder the tests of the runtime folder's places give a package as a place it cannot write
# into: an empty folder mounted read-only onto itself (a bind mount, which make-testdata.sh
# releases with the other mounts below OUT). Root ignores file modes, so a mode would not do.
# Where it cannot be made, readonly.skip says why and the tests that need it are skipped.
set -euo pipefail
: "${OUT:?}"
mkdir -p "$OUT/readonly"
if [ "$(id -u)" -ne 0 ]; then
  echo "a read-only mount needs root, and the tests run as $(id -un)" >"$OUT/readonly.skip"
elif ! { mount --bind "$OUT/readonly" "$OUT/readonly" &&
         mount -o remount,bind,ro "$OUT/readonly"; } 2>"$OUT/mount.log"; then
  umount "$OUT/readonly" 2>/dev/null || true
  echo "this machine refuses a read-only bind mount: $(tr '\n' ' ' <"$OUT/mount.log")" \
    >"$OUT/readonly.skip"
fi
