#!/usr/bin/env bash
# The fuzzer's seed corpus: small package images built by kvpack, compacted so that the fuzzer
# spends its time in the package data: the stub is replaced by 512 bytes of PE headers whose one
# section ends where the package header begins, and the declared size follows. The runtime folder
# is a stand-in of a few hundred bytes (its library only a PE header of the stub's machine), so
# that the runtime archive stays small but keeps its usual coders (BCJ2 in front of the library).
# Besides kvpack's own coders, 7zz writes payload archives with the other coder chains.
#   make-seeds.sh BIN OUT      BIN holds kvpack, kvsfx.exe and x64/kvsfx.exe
set -euo pipefail
source "$(dirname "$0")/../../tools/kvpack-fields.sh"
bin=${1:?usage: make-seeds.sh BIN OUT}
out=${2:?usage: make-seeds.sh BIN OUT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

le() {  # le VALUE BYTES: little-endian bytes
  local value=$1 i
  for ((i = 0; i < $2; i++)); do printf "\\$(printf '%03o' $(( (value >> (8 * i)) & 255 )))"; done
}
# 512 bytes of PE headers: "MZ", the NT headers at 0x40, one section whose raw data is empty and
# starts at 512; machine 0x14C (PE32) or 0x8664 (PE32+), with the directories zero.
pe_head() {  # pe_head MACHINE OPTIONAL-SIZE
  {
    printf 'MZ'; head -c 58 /dev/zero; le 64 4
    printf 'PE\0\0'; le "$1" 2; le 1 2; head -c 12 /dev/zero; le "$2" 2; le 0x102 2
    if [ "$2" -eq 224 ]; then le 0x10B 2; else le 0x20B 2; fi
    head -c $(( $2 - 2 )) /dev/zero
    printf '.data\0\0\0'; le 0 4; le 0x1000 4; le 0 4; le 512 4; head -c 12 /dev/zero; le 0xC0000040 4
  } | head -c 512 >"$3"
  local size
  size=$(stat -c %s "$3")
  head -c $((512 - size)) /dev/zero >>"$3"
}

pe_head 0x14C 224 "$work/head32"
pe_head 0x8664 240 "$work/head64"

for arch in x86 x64; do
  stub="$bin/kvsfx.exe"; head="$work/head32"
  [ "$arch" = x64 ] && { stub="$bin/x64/kvsfx.exe"; head="$work/head64"; }
  rt="$work/runtime-$arch"
  mkdir -p "$rt"
  cp "$head" "$rt/ZUDada.dll"
  printf '[dlgwizwelc]\r\n#EndDlg\r\n' >"$rt/kvdlg.dat"
  printf 'English\r\n1033\r\n#Next=&Next >\r\n' >"$rt/kvlng.dat"
  printf '**Welcome**\r\n' >"$rt/kvwelcEnglish.md"
done

mkdir -p "$work/nested/Docs/inner" "$work/empty" "$work/one" "$work/two"
printf 'plain text\r\n' >"$work/nested/readme.txt"
printf 'überall\r\n' >"$work/nested/Docs/Übersicht.txt"
: >"$work/nested/Docs/empty.txt"
head -c 3000 /dev/urandom >"$work/nested/Docs/inner/random.bin"
touch -d '2019-06-15 08:30:00 UTC' "$work/nested/readme.txt"
chmod a-w "$work/nested/Docs/Übersicht.txt"
awk 'BEGIN { for (i = 0; i < 700; i++) print "a compressible line of text" }' >"$work/one/text.txt"
# Two files of 600 KB that compress to little: two blocks under a cap of 1 MiB.
for f in a b; do
  awk -v f=$f 'BEGIN { for (i = 0; i < 20000; i++) printf "%s line %d\n", f, i % 97 }' >"$work/two/$f.txt"
done

n=0
for spec in "x86:nested:" "x86:empty:" "x64:one:" "x86:two:--max-block 1"; do
  IFS=: read -r arch payload options <<<"$spec"
  stub="$bin/kvsfx.exe"; head="$work/head32"
  [ "$arch" = x64 ] && { stub="$bin/x64/kvsfx.exe"; head="$work/head64"; }
  # shellcheck disable=SC2086
  "$bin/kvpack" build --arch "$arch" --stub "$stub" --runtime "$work/runtime-$arch" \
    --payload "$work/$payload" --out "$work/image.exe" $options >/dev/null 2>&1
  read -r end header_size start size <<<"$(kvpack_fields "$bin/kvpack" verify "$work/image.exe" \
    stub.size header.size payload.offset payload.size)"
  total=$(stat -c %s "$work/image.exe")
  n=$((n + 1))
  [ "$n" -eq 1 ] && payload_size=$size
  {
    cat "$head"
    printf 'KV'
    le "$size" 8
    le $((total - end + 512)) 8
    tail -c +$((start + 1)) "$work/image.exe"
  } >"$out/seed-$n-$arch-$payload"
done
# Seeds whose payload archive 7zz makes with the other coder chains the block decoder takes
# (branch filters, Delta, LZMA, BCJ2 over stored data), each between the first seed's 512-byte
# head and package header ("KV", payload size, declared size) and its runtime archive.
if command -v 7zz >/dev/null; then
  first="$out/seed-1-x86-nested"
  runtime_at=$((512 + header_size + payload_size))
  runtime_size=$(($(stat -c %s "$first") - runtime_at))
  for spec in "bcj:-mf=BCJ" "arm64:-mf=ARM64" "riscv:-mf=RISCV" "ppc:-mf=PPC" \
      "delta:-m0=Delta:2 -m1=LZMA" "lzma:-m0=LZMA -ms=off" "bcj2copy:-mx=0 -mf=BCJ2"; do
    IFS=: read -r name switches <<<"$spec"
    rm -f "$work/payload.7z"
    # shellcheck disable=SC2086
    (cd "$work/nested" && 7zz a -bd -y -mmt=1 $switches "$work/payload.7z" . >/dev/null)
    size=$(stat -c %s "$work/payload.7z")
    n=$((n + 1))
    {
      head -c 512 "$first"
      printf 'KV'
      le "$size" 8
      le $((512 + header_size + size + runtime_size)) 8
      cat "$work/payload.7z"
      tail -c +$((runtime_at + 1)) "$first"
    } >"$out/seed-$n-x86-$name"
  done
fi
echo "$n seeds in $out"
