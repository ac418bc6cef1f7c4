#!/usr/bin/env bash
# Package images for the wizard and extraction tests, built by kvpack as an author builds them:
#   tree.exe          a payload with nested folders, non-ASCII names, spaces, an empty file, an
#                     empty folder, a name of 258 characters, a read-only file and known times;
#                     tree_reference/ is the same payload as 7zz extracts it, for comparison
#   relay.exe         a small payload over the relay runtime (tests/fake_runtime/relay_runtime),
#                     through which the tests set variables and watch the extraction
#   many.exe          3,000 small files in 60 folders over the relay runtime (each file's text
#                     names it: "file NN of dirMM" or "inner file NN of dirMM")
#   big.exe           one file of 256 MiB that compresses well (text lines) over the relay runtime
#   bigcrc.exe        one file of 20 MiB that does not compress, a byte in its middle flipped
#   huge.exe          (64-bit only, kept in CACHE) one file of zeros of 4 GiB and 1 MiB; huge.skip
#                     instead where the disk has less than 10 GiB free
#   chains/           payload archives of every coder chain the extractor reads, each with the
#                     tree 7zz extracts from it
#   props.exe         relay.exe with a file-property list that names sub/skipped.txt under the
#                     condition %KVTESTSKIP%
#   missing_page.exe  a dialog file without the readme page
#   off_by_one.exe    relay.exe with one byte more than its header declares
#   crc.exe           tree.exe with one byte of a stored file's data flipped
#   percent.exe       a file whose name holds "%d" and "%s", over the relay runtime
#   signed.exe        tree.exe signed with osslsigncode by a certificate made here (signer.pem)
#   signed_crc.exe    signed.exe with crc.exe's flipped byte
#   signed_appended.exe, signed_dirsize.exe, signed_entrysize.exe
#                     signed.exe with one byte appended behind its certificate table, with the
#                     security directory's size 8 larger, with the certificate entry's length 8
#                     larger
#   runtime.7z        the runtime archive of relay.exe, for images the tests put together
#   stub.exe          the stub, for the same
#   fulldisk/         a file system of 64 KiB of its own (mounted as root only; otherwise
#                     fulldisk.skip says why); make-testdata.sh release unmounts it
set -euo pipefail
: "${OUT:?}" "${BIN:?}" "${KVPACK:?}" "${WINOUT:?}" "${ARCH:?}" "${SEVENZ:?7zz is needed}"
work="$OUT/work"
rm -rf "$work"
mkdir -p "$work"

source "$(dirname "$0")/lib/packages.sh"

source "$(dirname "$0")/../../tools/kvpack-fields.sh"
# The package image's payload archive, cut out where kvpack verify --json puts it; prints the
# stub's size, the payload archive's offset and size.
payload_of() {  # payload_of IMAGE OUT.7z
  local end at size
  read -r end at size <<<"$(kvpack_fields "$KVPACK" verify "$1" stub.size payload.offset payload.size)"
  dd if="$1" of="$2" bs=64K iflag=skip_bytes,count_bytes skip="$at" count="$size" status=none
  echo "$end $at $size"
}

# Flips one bit of a byte of IMAGE's payload data, OFFSET bytes behind the archive's start
# header, where a stored file's bytes lie: the archive's headers stay intact, the file's CRC does
# not, which kvpack verify must say.
flip_stored_byte() {  # flip_stored_byte IMAGE ARCHIVE-START OFFSET
  local image=$1 at=$(($2 + 32 + $3)) byte
  byte=$(od -An -tu1 -j "$at" -N1 "$image" | tr -d ' ')
  printf "\\$(printf '%03o' $(( byte ^ 0x40 )))" | dd of="$image" bs=1 seek="$at" conv=notrunc status=none
  if "$KVPACK" verify "$image" >"$work/flip.log" 2>&1 || ! grep -q 'CRC' "$work/flip.log"; then
    echo "$(basename "$image") does not fail on a CRC:" >&2
    cat "$work/flip.log" >&2
    exit 1
  fi
}

# The payload tree.
tree="$work/tree"
mkdir -p "$tree/Docs/Übersicht" "$tree/with space/inner folder" "$tree/empty folder" "$tree/日本語"
printf 'plain text\r\n' >"$tree/readme.txt"
printf 'überall\r\n' >"$tree/Docs/Übersicht/Prüfung — ñ.txt"
printf 'spaces\r\n' >"$tree/with space/inner folder/a file.txt"
printf 'kanji\r\n' >"$tree/日本語/ファイル.txt"
: >"$tree/empty.txt"
noise 4711 300000 >"$tree/Docs/data.bin"
long="$tree/$(printf 'd%.0s' $(seq 200))"
mkdir -p "$long"
printf 'long name\r\n' >"$long/$(printf 'f%.0s' $(seq 57))"  # 200 + 1 + 57 = 258 characters
printf 'do not change\r\n' >"$tree/Docs/locked.txt"
find "$tree" -type f -exec touch -d '2019-06-15 08:30:00 UTC' {} +
touch -d '2001-02-03 04:05:06 UTC' "$tree/readme.txt"
touch -d '2024-12-31 23:59:58 UTC' "$tree/Docs/data.bin"
chmod a-w "$tree/Docs/locked.txt"
"$KVPACK" build --arch "$ARCH" --payload "$tree" --out "$OUT/tree.exe" --title "Tree Package" \
  --label "Tree Setup" >/dev/null
payload_of "$OUT/tree.exe" "$work/tree.7z" >/dev/null
rm -rf "$OUT/tree_reference"
"$SEVENZ" x -bd -y -o"$OUT/tree_reference" "$work/tree.7z" >/dev/null
chmod -R u+w "$tree"

# The relay runtime: the real library renamed, the relay in its place, the real data set.
rt="$work/relay_runtime"
make_relay_runtime "$rt"

# A small payload: files in the top folder and below it, enough of them that a slowed-down
# extraction gives time to act on the progress box.
small="$work/small"
mkdir -p "$small/sub"
for i in $(seq -w 1 24); do printf 'file %s\r\n' "$i" >"$small/sub/part$i.txt"; done
printf 'first\r\n' >"$small/first.txt"
printf 'skip me\r\n' >"$small/sub/skipped.txt"
printf 'last\r\n' >"$small/zlast.txt"
find "$small" -type f -exec touch -d '2020-01-02 03:04:05 UTC' {} +
"$KVPACK" build --arch "$ARCH" --payload "$small" --runtime "$rt" --out "$OUT/relay.exe" \
  --title "Relay Package" --label "Relay Setup" >/dev/null

# Many small files in nested folders over the relay runtime: an extraction long enough to watch
# the progress box, hold its thread or cancel in the middle. Each file names itself.
many="$work/many"
for d in $(seq -w 1 30); do
  mkdir -p "$many/dir$d/inner"
  for f in $(seq -w 1 50); do
    printf 'file %s of dir%s\r\n' "$f" "$d" >"$many/dir$d/file$f.txt"
    printf 'inner file %s of dir%s\r\n' "$f" "$d" >"$many/dir$d/inner/file$f.txt"
  done
done
find "$many" -type f -exec touch -d '2020-01-02 03:04:05 UTC' {} +
"$KVPACK" build --arch "$ARCH" --payload "$many" --runtime "$rt" --out "$OUT/many.exe" \
  --title "Many Files Package" >/dev/null

# One large file that compresses well (256 MiB of text lines) over the relay runtime: an
# extraction whose bar moves through one file, long enough to cancel in the middle of it when
# the relay slows the progress down.
bigdir="$work/big"
mkdir -p "$bigdir"
# (yes ends on the broken pipe, which is not a failure here)
head -c $((256 << 20)) < <(yes 'a line of the large file, the same each time') >"$bigdir/big.txt"
touch -d '2020-01-02 03:04:05 UTC' "$bigdir/big.txt"
"$KVPACK" build --arch "$ARCH" --payload "$bigdir" --runtime "$rt" --out "$OUT/big.exe" \
  --title "Big File Package" >/dev/null
rm -rf "$bigdir"

# A file of 20 MiB that does not compress (LZMA2 stores it as it is), one byte of its stored
# data flipped in the middle: its CRC fails only at its end, after most of it was written.
noisedir="$work/noise"
mkdir -p "$noisedir"
head -c $((20 << 20)) /dev/zero |
  openssl enc -aes-128-ctr -nosalt -K 00112233445566778899aabbccddeeff -iv 0 2>/dev/null \
  >"$noisedir/big.bin"
"$KVPACK" build --arch "$ARCH" --payload "$noisedir" --runtime "$rt" --out "$OUT/bigcrc.exe" \
  --title "Big CRC Package" >/dev/null
read -r end start size < <(payload_of "$OUT/bigcrc.exe" "$work/bigcrc.7z")
flip_stored_byte "$OUT/bigcrc.exe" "$start" $((10 << 20))
rm -rf "$noisedir"

# One file of zeros larger than 4 GiB (a sparse file: no disk is used to make it), for the 64-bit
# tests only: its package takes minutes to make and is kept in the cache while kvpack, the stub
# and the runtime library stay the same. Where the disk has less than 10 GiB free (the file is
# extracted in full), huge.skip says so instead.
if [ "$ARCH" = x64 ]; then
  free=$(df --output=avail -B1 "$CACHE" | tail -1)
  if [ "$free" -lt $((10 << 30)) ]; then
    echo "the disk has $((free >> 20)) MiB free, less than the 10 GiB this test needs" >"$OUT/huge.skip"
  elif ! [ "$CACHE/huge.exe" -nt "$KVPACK" ] || ! [ "$CACHE/huge.exe" -nt "$BIN/kvsfx.exe" ] ||
       ! [ "$CACHE/huge.exe" -nt "$BIN/runtime/ZUDada.dll" ]; then
    hugedir="$work/huge"
    mkdir -p "$hugedir"
    truncate -s $(((4 << 30) + (1 << 20))) "$hugedir/zeros.bin"
    touch -d '2020-01-02 03:04:05 UTC' "$hugedir/zeros.bin"
    "$KVPACK" build --arch "$ARCH" --payload "$hugedir" --out "$CACHE/huge.exe" \
      --title "Huge File Package" >/dev/null
    rm -rf "$hugedir"
  fi
fi

# Payload archives made by 7zz with every coder chain the extractor reads, over a tree with text,
# programs (so that the branch filters change something) and an empty file; each one
# beside the tree 7zz extracts from it (chains/NAME.7z, chains/NAME_reference/). The tests put
# them behind the stub with the runtime archive.
chaintree="$work/chaintree"
mkdir -p "$chaintree/bin" "$chaintree/doc"
for i in $(seq 1 300); do printf 'line %s of a text file\r\n' "$i"; done >"$chaintree/doc/readme.txt"
cp "$BIN/kvsfx.exe" "$chaintree/bin/tool.exe"
cp "$BIN/runtime/ZUDada.dll" "$chaintree/bin/library.dll"
: >"$chaintree/empty.txt"
find "$chaintree" -type f -exec touch -d '2020-01-02 03:04:05 UTC' {} +
mkdir -p "$OUT/chains"
chain() {  # chain NAME 7ZZ-SWITCHES...
  local name=$1
  shift
  (cd "$chaintree" && "$SEVENZ" a -t7z -bd -y "$@" "$OUT/chains/$name.7z" -r . >/dev/null)
  "$SEVENZ" x -bd -y -o"$OUT/chains/${name}_reference" "$OUT/chains/$name.7z" >/dev/null
}
chain copy -mx=0
chain mx1 -mx=1
chain mx5 -mx=5
chain mx9 -mx=9
chain lzma -m0=LZMA
chain bcj2 -mf=BCJ2
chain bcj -mf=BCJ
chain arm64 -mf=ARM64
chain arm -mf=ARM
chain armt -mf=ARMT
chain ppc -mf=PPC
chain ia64 -mf=IA64
chain sparc -mf=SPARC
chain riscv -mf=RISCV
chain delta -m0=Delta:4 -m1=LZMA2

# The same with a file-property list that names one file under a condition the test sets.
printf 'sub\\skipped.txt\r\n\r\n\r\n%%KVTESTSKIP%%\r\n0\r\n' >"$work/props.dat"
"$KVPACK" build --arch "$ARCH" --payload "$small" --runtime "$rt" --file-props "$work/props.dat" \
  --out "$OUT/props.exe" --title "Props Package" >/dev/null

# File names with "%d" and "%s" in them, which a formatting function would take for its own.
pct="$work/percent"
mkdir -p "$pct"
printf 'percent\r\n' >"$pct/50%d %s done.txt"
touch -d '2020-01-02 03:04:05 UTC' "$pct/50%d %s done.txt"
"$KVPACK" build --arch "$ARCH" --payload "$pct" --runtime "$rt" --out "$OUT/percent.exe" \
  --title "Percent Package" >/dev/null

# A small file system of its own, for a disk that fills up.
mkdir -p "$OUT/fulldisk"
if [ "$(id -u)" -ne 0 ]; then
  echo "mounting a file system of its own needs root, and the tests run as $(id -un)" >"$OUT/fulldisk.skip"
elif ! mount -t tmpfs -o size=64k,mode=0777 kvfulldisk "$OUT/fulldisk" 2>"$work/mount.log"; then
  echo "this machine refuses to mount a tmpfs: $(tr '\n' ' ' <"$work/mount.log")" >"$OUT/fulldisk.skip"
fi

# A dialog file without the readme page.
norm="$work/missing_runtime"
mkdir -p "$norm"
cp "$BIN/runtime/"* "$norm/"
awk 'BEGIN { skip = 0 } /^\[/ { skip = ($0 ~ /^\[dlgwizreadme\]/) } !skip' "$BIN/runtime/kvdlg.dat" \
  >"$norm/kvdlg.dat"
if grep -q dlgwizreadme "$norm/kvdlg.dat"; then echo "the readme page is still there" >&2; exit 1; fi
"$KVPACK" build --arch "$ARCH" --payload "$small" --runtime "$norm" --out "$OUT/missing_page.exe" \
  --title "Missing Page Package" >/dev/null

# One byte more than declared.
cp "$OUT/relay.exe" "$OUT/off_by_one.exe"
printf 'x' >>"$OUT/off_by_one.exe"

# A flipped byte in the middle of the stored data.bin: the archive's headers stay intact, the
# file's CRC does not.
read -r end start size < <(payload_of "$OUT/tree.exe" "$work/tree.7z")
cp "$OUT/tree.exe" "$OUT/crc.exe"
flip_stored_byte "$OUT/crc.exe" "$start" 150000

# Signed as an author signs a package: after kvpack, with a certificate of their own.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/signer.key" -out "$OUT/signer.pem" \
  -days 30 -subj "/CN=Package Test Signer" >/dev/null 2>&1
osslsigncode sign -certs "$OUT/signer.pem" -key "$work/signer.key" -n "Tree Package" \
  -in "$OUT/tree.exe" -out "$OUT/signed.exe" >"$work/sign.log" 2>&1 || { cat "$work/sign.log" >&2; exit 1; }
cp "$OUT/signed.exe" "$OUT/signed_crc.exe"
flip_stored_byte "$OUT/signed_crc.exe" "$start" 150000
cp "$OUT/signed.exe" "$OUT/signed_appended.exe"
printf 'x' >>"$OUT/signed_appended.exe"
# The security directory: the fifth data directory of the optional header (PE32 at +128, PE32+
# at +144), a file offset and a size.
le32_at() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
put_le32() {  # put_le32 FILE OFFSET VALUE
  local v=$3
  printf "\\$(printf '%03o' $((v & 255)))\\$(printf '%03o' $(((v >> 8) & 255)))\\$(printf '%03o' $(((v >> 16) & 255)))\\$(printf '%03o' $(((v >> 24) & 255)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
nt=$(le32_at "$OUT/signed.exe" 60)
case "$ARCH" in x86) directory=$((nt + 24 + 128)) ;; *) directory=$((nt + 24 + 144)) ;; esac
table=$(le32_at "$OUT/signed.exe" "$directory")
tablesize=$(le32_at "$OUT/signed.exe" $((directory + 4)))
if [ "$table" -eq 0 ] || [ $((table + tablesize)) -ne "$(stat -c %s "$OUT/signed.exe")" ]; then
  echo "signed.exe has no certificate table at its end (offset $table, size $tablesize)" >&2
  exit 1
fi
cp "$OUT/signed.exe" "$OUT/signed_dirsize.exe"
put_le32 "$OUT/signed_dirsize.exe" $((directory + 4)) $((tablesize + 8))
cp "$OUT/signed.exe" "$OUT/signed_entrysize.exe"
put_le32 "$OUT/signed_entrysize.exe" "$table" $(( $(le32_at "$OUT/signed.exe" "$table") + 8 ))

# Parts for images the tests put together themselves.
read -r end start size < <(payload_of "$OUT/relay.exe" "$work/relay.7z")
tail -c +$((start + size + 1)) "$OUT/relay.exe" >"$OUT/runtime.7z"
head -c "$end" "$OUT/relay.exe" >"$OUT/stub.exe"

rm -rf "$work"
