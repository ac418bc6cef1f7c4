#!/usr/bin/env bash
# Package images for the tests of the author's controls and the unattended install, built by
# kvpack as an author builds them, most over the relay runtime (tests/fake_runtime) so that the
# tests can read the variables:
#   dest_VAR.exe      --dest "%VAR%\Kv Dest Test" for each folder variable
#   dest_literal.exe  --dest "%LOCALAPPDATA%\Kv C#%x #Next 100%": '%' and '#' taken literally
#   fixed.exe         --dest "%LOCALAPPDATA%\Kv Fixed Test" --fixed-dest --unattended
#   run.exe           --run: the run-task test program (bin\marker.exe) with two arguments
#   run_ticked.exe    --run-ticked: the program below a folder with a blank in its name
#   run_two.exe       both kinds, the second ticked
#   run_missing.exe   --run-ticked naming a program the payload does not hold
#   silent.exe        --unattended --run-ticked, a payload with a file that does not compress,
#                     --dest "%LOCALAPPDATA%\Kv Silent Default", --file-version 2.3.4.5
#   silent_truncated.exe  silent.exe one byte longer than its header declares
#   silent_crc.exe    silent.exe with a byte of the stored file flipped
#   silent_runtime.exe    silent.exe with a byte of the runtime archive's packed data flipped
#   silent_profile.exe    --unattended --dest "%USERPROFILE%\Kv Silent Profile"
#   scripts.exe       --unattended --dest "%USERPROFILE%\Kv Scripts" --readme: a payload
#                     (scripts_payload/) with a file and a folder named in each script of the
#                     script tests (accents, Cyrillic, CJK, outside the basic plane, combining
#                     marks, Hebrew), and a readme page that names them all
#   silent_nolib.exe  silent.exe's stub and payload archive with a runtime archive that holds no
#                     runtime library (put together here: kvpack refuses such a runtime folder)
# The payload (payload/) is the same in all: first.txt, sub\part01.txt to part04.txt, zlast.txt,
# bin\marker.exe and "with space\marker.exe" (the run-task test program), data.bin (300,000
# bytes that do not compress).
set -euo pipefail
: "${OUT:?}" "${BIN:?}" "${KVPACK:?}" "${WINOUT:?}" "${ARCH:?}" "${SEVENZ:?7zz is needed}"
work="$OUT/work"
rm -rf "$work"
mkdir -p "$work"

source "$(dirname "$0")/lib/packages.sh"

# The relay runtime: the real library renamed, the relay in its place, the real data set.
rt="$work/relay_runtime"
make_relay_runtime "$rt"

payload="$OUT/payload"
rm -rf "$payload"
mkdir -p "$payload/sub" "$payload/bin" "$payload/with space"
printf 'first\r\n' >"$payload/first.txt"
for i in 1 2 3 4; do printf 'part %s\r\n' "$i" >"$payload/sub/part0$i.txt"; done
printf 'last\r\n' >"$payload/zlast.txt"
noise 4711 300000 >"$payload/data.bin"
cp "$WINOUT/run_marker.exe" "$payload/bin/marker.exe"
cp "$WINOUT/run_marker.exe" "$payload/with space/marker.exe"
find "$payload" -type f -exec touch -d '2020-01-02 03:04:05 UTC' {} +

build() {  # build OUT.exe OPTIONS...
  local out=$1
  shift
  "$KVPACK" build --arch "$ARCH" --payload "$payload" --runtime "$rt" --out "$OUT/$out" \
    --title "Options Package" --label "Options Setup" "$@" >/dev/null
}

for var in MYDOCDIR LOCALAPPDATA APPDATA DESKTOPDIR USERPROFILE USERPROGRAMS; do
  build "dest_$var.exe" --dest "%$var%\\Kv Dest Test"
done
build dest_literal.exe --dest '%LOCALAPPDATA%\Kv C#%x #Next 100%'
build fixed.exe --dest '%LOCALAPPDATA%\Kv Fixed Test' --fixed-dest --unattended
build run.exe --run "Start the marker program" 'bin\marker.exe --from-task "two words"'
build run_ticked.exe --run-ticked "Start the marker program below a blank" \
  '"with space\marker.exe" ticked'
build run_two.exe --run "First marker" 'bin\marker.exe first' \
  --run-ticked "Second marker" '"with space\marker.exe" second'
build run_missing.exe --run-ticked "Start a program that is not there" 'bin\missing.exe'
build silent.exe --unattended --dest '%LOCALAPPDATA%\Kv Silent Default' \
  --run-ticked "Start the marker program" 'bin\marker.exe from-silent' --file-version 2.3.4.5
build silent_profile.exe --unattended --dest '%USERPROFILE%\Kv Silent Profile'

# The names of the script tests, as their table in unattended_test.cpp spells them.
scripts=('Café Déjà-vu Ñandú' 'Привет Мир' '日本語 中文 한국어' '𝄞 Notes 😀' 'été ñ' 'שלום עולם')
sp="$OUT/scripts_payload"
rm -rf "$sp"
mkdir -p "$sp"
readme="$work/scripts.md"
printf '# Names in every script\r\n\r\n' >"$readme"
for name in "${scripts[@]}"; do
  printf '%s\r\n' "$name" >"$sp/$name.txt"
  mkdir -p "$sp/$name"
  printf 'inside\r\n' >"$sp/$name/inside.txt"
  printf -- '- %s\r\n' "$name" >>"$readme"
done
find "$sp" -type f -exec touch -d '2020-01-02 03:04:05 UTC' {} +
"$KVPACK" build --arch "$ARCH" --payload "$sp" --runtime "$rt" --out "$OUT/scripts.exe" \
  --title "Scripts Package" --unattended --dest '%USERPROFILE%\Kv Scripts' --readme "$readme" \
  >/dev/null

# Damaged copies of silent.exe. The payload archive's offset and size come from verify and the
# package header; data.bin is stored as it is (it does not compress), so a byte in the middle of
# the payload archive's packed data is one of its bytes.
cp "$OUT/silent.exe" "$OUT/silent_truncated.exe"
printf 'x' >>"$OUT/silent_truncated.exe"
end=$(sed -n 's/.*package image: stub \([0-9]*\) bytes.*/\1/p' <<<"$("$KVPACK" verify "$OUT/silent.exe")")
size=$(od -An -t u8 -j $((end + 2)) -N 8 "$OUT/silent.exe" | tr -d ' ')
flip() {  # flip FILE OFFSET
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "\\$(printf '%03o' $(( byte ^ 0x40 )))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
cp "$OUT/silent.exe" "$OUT/silent_crc.exe"
flip "$OUT/silent_crc.exe" $((end + 18 + 32 + 150000))
# The runtime archive follows the payload archive, its members' packed data first: a byte 4,000
# bytes in is packed data of one of them.
cp "$OUT/silent.exe" "$OUT/silent_runtime.exe"
flip "$OUT/silent_runtime.exe" $((end + 18 + size + 4000))
# No runtime library: the stub with its package options, the payload archive, a runtime archive
# of the dialog file alone, and a package header that declares them.
le64() {
  local value=$1 i
  for i in 0 1 2 3 4 5 6 7; do
    printf "\\$(printf '%03o' $(( (value >> (8 * i)) & 255 )))"
  done
}
head -c "$end" "$OUT/silent.exe" >"$work/stub.exe"
dd if="$OUT/silent.exe" of="$work/payload.7z" bs=64K iflag=skip_bytes,count_bytes skip=$((end + 18)) \
  count="$size" status=none
mkdir -p "$work/nolib"
cp "$BIN/runtime/kvdlg.dat" "$work/nolib/"
(cd "$work/nolib" && "$SEVENZ" a -bd "$work/nolib.7z" kvdlg.dat >/dev/null)
total=$((end + 18 + size + $(stat -c %s "$work/nolib.7z")))
{ cat "$work/stub.exe"; printf 'KV'; le64 "$size"; le64 "$total"
  cat "$work/payload.7z" "$work/nolib.7z"; } >"$OUT/silent_nolib.exe"
for damaged in silent_crc silent_runtime silent_nolib; do
  if "$KVPACK" verify "$OUT/$damaged.exe" >/dev/null 2>&1; then
    echo "$damaged.exe is not damaged" >&2
    exit 1
  fi
done
rm -rf "$work"
