#!/bin/sh
# The space tests' small volumes, started by the Windows-side tests under Wine: a tmpfs of a size
# given in KiB mounted on a folder of the test's scratch folder, and unmounted again. Wine gives a
# Linux program it starts no handle to wait on, so each call writes DIR.done when it has ended
# (DIR.skip, with the reason, when the machine cannot mount one).
#   volume.sh mount DIR KIB
#   volume.sh unmount DIR
dir=$2
rm -f "$dir.done" "$dir.skip"
case "$1" in
  mount)
    mkdir -p "$dir"
    if [ "$(id -u)" -ne 0 ]; then
      echo "mounting a file system of its own needs root, and the tests run as $(id -un)" \
        >"$dir.skip"
    elif ! out=$(mount -t tmpfs -o "size=${3}k,mode=0777" kvsmallvolume "$dir" 2>&1); then
      echo "this machine refuses to mount a tmpfs: $out" >"$dir.skip"
    fi
    ;;
  unmount)
    if mountpoint -q "$dir"; then umount "$dir"; fi
    ;;
esac
: >"$dir.done"
