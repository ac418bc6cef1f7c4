#!/usr/bin/env bash
# kvpack as its users call it: build, list and verify a package image, then the faults verify
# must catch and the bad input build must refuse without leaving an output file; then the two
# archives inside an image, as 7zz reports them, and the runtime files a package author replaces;
# last, a stub or runtime library of the other architecture, which build and verify refuse.
#   kvpack_cli_test.sh ARCH KVPACK STUB RUNTIME-FOLDER OTHER-STUB
# STUB is a program of ARCH (x86 or x64), OTHER-STUB one of the other architecture.
set -u
usage='usage: kvpack_cli_test.sh ARCH KVPACK STUB RUNTIME-FOLDER OTHER-STUB'
arch=${1:?$usage}
kvpack=${2:?$usage}
stub=${3:?$usage}
runtime=${4:?$usage}
other_stub=${5:?$usage}
kvbuild() { "$kvpack" build --arch "$arch" "$@"; }
source "$(dirname "$0")/../../tools/kvpack-fields.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0
# Exit codes: 0 success, 1 a failure (bad input, a damaged image), 2 a usage error.
check() {  # check NAME EXPECTED-EXIT COMMAND... ; output in $work/out
  local name=$1 expected=$2
  shift 2
  "$@" >"$work/out" 2>&1
  local rc=$?
  if [ $rc -eq "$expected" ]; then
    passes=$((passes + 1))
  else
    echo "FAIL $name: exit $rc, expected $expected"
    sed 's/^/    /' "$work/out"
    failures=$((failures + 1))
  fi
}
expect_output() {  # expect_output NAME PATTERN
  if grep -q -- "$2" "$work/out"; then
    passes=$((passes + 1))
  else
    echo "FAIL $1: output lacks \"$2\""
    sed 's/^/    /' "$work/out"
    failures=$((failures + 1))
  fi
}

mkdir -p "$work/payload/docs" "$work/runtime"
printf 'hello\r\n' >"$work/payload/readme.txt"
head -c 300000 /dev/urandom >"$work/payload/docs/data.bin"
touch -d '2011-04-05 06:07:08 UTC' "$work/payload/readme.txt"
cp "$stub" "$work/runtime/ZUDada.dll"
printf 'x\r\n' >"$work/runtime/kvdlg.dat"
img="$work/package.exe"

check build 0 kvbuild --payload "$work/payload" --runtime "$work/runtime" --stub "$stub" --out "$img"
check list 0 "$kvpack" list "$img"
expect_output list-names 'docs/data.bin'
expect_output list-time '2011-04-05 06:07:08'
check verify-intact 0 "$kvpack" verify "$img"
expect_output verify-says-arch "intact $arch package image"
# Without package texts the stub goes in unchanged, up to its image end.
if ! cmp -s -n "$(stat -c %s "$stub")" "$stub" "$img"; then
  echo "FAIL stub-unchanged: the image does not begin with the stub's own bytes"
  failures=$((failures + 1))
fi

# Faults in a copy of the image: each must make verify fail with a reason.
size=$(stat -c %s "$img")
cp "$img" "$work/longer.exe"; printf 'x' >>"$work/longer.exe"
check verify-one-byte-more 1 "$kvpack" verify "$work/longer.exe"
expect_output verify-one-byte-more 'declares'
head -c $((size - 1)) "$img" >"$work/shorter.exe"
check verify-one-byte-less 1 "$kvpack" verify "$work/shorter.exe"
cp "$img" "$work/flipped.exe"
printf '\xff' | dd of="$work/flipped.exe" bs=1 seek=$((size - 300)) conv=notrunc status=none
check verify-damaged-runtime 1 "$kvpack" verify "$work/flipped.exe"
head -c 2000 "$img" >"$work/cut.exe"
check verify-cut 1 "$kvpack" verify "$work/cut.exe"
check verify-missing 1 "$kvpack" verify "$work/none.exe"

# A package signed after the build, as authors ship them: the signature is valid over the whole
# file and verify accepts the image, naming the certificate table. Anything behind the table, a
# table that its directory entry or its own entry does not describe exactly, or a flipped payload
# byte is refused.
le32_at() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
put_le32() {  # put_le32 FILE OFFSET VALUE
  local v=$3
  printf "\\$(printf '%03o' $((v & 255)))\\$(printf '%03o' $(((v >> 8) & 255)))\\$(printf '%03o' $(((v >> 16) & 255)))\\$(printf '%03o' $(((v >> 24) & 255)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/signer.key" -out "$work/signer.pem" \
  -days 30 -subj "/CN=Package Test Signer" >/dev/null 2>&1
check sign 0 osslsigncode sign -certs "$work/signer.pem" -key "$work/signer.key" -n "Test Package" \
  -in "$img" -out "$work/signed.exe"
check signature-valid 0 osslsigncode verify -CAfile "$work/signer.pem" -in "$work/signed.exe"
expect_output signature-valid 'Signature verification: ok'
nt=$(le32_at "$work/signed.exe" 60)
case "$arch" in x86) directory=$((nt + 24 + 128)) ;; *) directory=$((nt + 24 + 144)) ;; esac
table=$(le32_at "$work/signed.exe" "$directory")
tablesize=$(le32_at "$work/signed.exe" $((directory + 4)))
check verify-signed 0 "$kvpack" verify "$work/signed.exe"
expect_output verify-signed "signed, certificate table $tablesize bytes"
[ $((table + tablesize)) -eq "$(stat -c %s "$work/signed.exe")" ] ||
  { echo "FAIL signed-table-at-end: table at $table of $tablesize bytes"; failures=$((failures + 1)); }
cp "$work/signed.exe" "$work/signed-longer.exe"; printf 'x' >>"$work/signed-longer.exe"
check verify-signed-one-byte-more 1 "$kvpack" verify "$work/signed-longer.exe"
expect_output verify-signed-one-byte-more 'no well-formed certificate table'
cp "$work/signed.exe" "$work/signed-dirsize.exe"
put_le32 "$work/signed-dirsize.exe" $((directory + 4)) $((tablesize + 8))
check verify-signed-directory-size 1 "$kvpack" verify "$work/signed-dirsize.exe"
cp "$work/signed.exe" "$work/signed-entrysize.exe"
put_le32 "$work/signed-entrysize.exe" "$table" $(( $(le32_at "$work/signed.exe" "$table") + 8 ))
check verify-signed-entry-size 1 "$kvpack" verify "$work/signed-entrysize.exe"
cp "$work/signed.exe" "$work/signed-flipped.exe"
payload_at=$(( $(kvpack_fields "$kvpack" verify "$img" payload.offset) + 32 + 1000 ))
printf '\x5a' | dd of="$work/signed-flipped.exe" bs=1 seek="$payload_at" conv=notrunc status=none
check verify-signed-flipped 1 "$kvpack" verify "$work/signed-flipped.exe"

# Bad input to build: a clear refusal and no output file left behind.
# A name of 259 units, over the 258 a package can carry, made of two components (Linux limits a
# single component to 255 bytes).
mkdir -p "$work/longname/$(printf 'd%.0s' $(seq 1 200))"
touch "$work/longname/$(printf 'd%.0s' $(seq 1 200))/$(printf 'f%.0s' $(seq 1 58))"
mkdir -p "$work/badchar"; touch "$work/badchar/a:b.txt"
mkdir -p "$work/device"; touch "$work/device/CON.txt"
for case in "missing-folder:$work/nothing-here" "long-name:$work/longname" "bad-char:$work/badchar" \
            "device-name:$work/device"; do
  name=${case%%:*}
  dir=${case#*:}
  rm -f "$work/bad.exe"
  check "build-$name" 1 kvbuild --payload "$dir" --runtime "$work/runtime" --stub "$stub" --out "$work/bad.exe"
  if [ -e "$work/bad.exe" ]; then
    echo "FAIL build-$name: left $work/bad.exe behind"
    failures=$((failures + 1))
  fi
done
mkdir -p "$work/emptypath"
check build-without-7zz 1 env PATH="$work/emptypath" "$kvpack" build --arch "$arch" --payload "$work/payload" --runtime "$work/runtime" --stub "$stub" --out "$work/bad.exe"
expect_output build-without-7zz '7zz'
[ -e "$work/bad.exe" ] && { echo "FAIL build-without-7zz: output left behind"; failures=$((failures + 1)); }

fail() {  # fail NAME MESSAGE
  echo "FAIL $1: $2"
  failures=$((failures + 1))
}

# split IMAGE: the image's payload archive into $work/payload.7z and its runtime archive into
# $work/runtime.7z, cut where kvpack verify --json puts them.
split() {
  local image=$1 at size
  read -r at size <<<"$(kvpack_fields "$kvpack" verify "$image" payload.offset payload.size)"
  tail -c +$((at + 1)) "$image" | head -c "$size" >"$work/payload.7z"
  tail -c +$((at + size + 1)) "$image" >"$work/runtime.7z"
}
# field ARCHIVE NAME: the values of one property of every entry, one per line, in archive order.
field() {
  7zz l -slt "$1" | sed -n "/^----------\$/,\$ s/^$2 = //p"
}
# dictionaries METHOD: the dictionary size in bytes of every LZMA coder of a method string as
# 7zz writes it ("LZMA:20" is 2^20 bytes, "LZMA:384k" 384 KiB), one per line.
dictionaries() {
  grep -Eo 'LZMA:[0-9]+[km]?' <<<"$1" | while read -r coder; do
    local size=${coder#LZMA:}
    case "$size" in
      *k) echo $((${size%k} * 1024)) ;;
      *m) echo $((${size%m} * 1024 * 1024)) ;;
      *) echo $((1 << size)) ;;
    esac
  done
}

# The runtime archive of a real runtime folder: the members in case-insensitive order, each in a
# block of its own, LZMA with a 1 MiB dictionary, and BCJ2 in front of the library's coders.
# 7zz shrinks a dictionary to the size of a smaller member, so a member over 1 MiB shows the size
# asked for.
mkdir -p "$work/realruntime"
cp "$runtime"/* "$work/realruntime/"
head -c 1500000 /dev/urandom >"$work/realruntime/large.bin"
check build-real-runtime 0 kvbuild --payload "$work/payload" --runtime "$work/realruntime" --stub "$stub" --out "$work/real.exe"
split "$work/real.exe"
members=$(field "$work/runtime.7z" Path | tr '\n' ' ')
expected="kvdlg.dat kvfinEnglish.md kvfprop.dat kvheader.png kvlng.dat kvsreadEnglish.md kvwaterm.png kvwelcEnglish.md large.bin ZUDada.dll "
[ "$members" = "$expected" ] || fail runtime-order "members are \"$members\""
blocks=$(field "$work/runtime.7z" Block | tr '\n' ' ')
[ "$blocks" = "0 1 2 3 4 5 6 7 8 9 " ] || fail runtime-blocks "blocks are \"$blocks\""
paste -d '|' <(field "$work/runtime.7z" Path) <(field "$work/runtime.7z" Method) >"$work/methods"
while IFS='|' read -r member method; do
  case "$member" in
    ZUDada.dll) pattern='^BCJ2 LZMA:' ;;
    *) pattern='^LZMA:[0-9]+[km]?$' ;;
  esac
  grep -Eq "$pattern" <<<"$method" || fail runtime-method "$member is coded \"$method\""
  for size in $(dictionaries "$method"); do
    [ "$size" -le 1048576 ] || fail runtime-dictionary "$member has a dictionary of $size bytes"
    if [ "$member" = large.bin ] && [ "$size" -ne 1048576 ]; then
      fail runtime-dictionary "large.bin has a dictionary of $size bytes, not 1 MiB"
    fi
  done
done <"$work/methods"
7zz t "$work/runtime.7z" >/dev/null 2>&1 || fail runtime-test "7zz t fails on the runtime archive"

# The payload keeps its attributes, so that a file without write permission is extracted
# read-only; the runtime members carry none.
mkdir -p "$work/attrs/docs"
printf 'locked\r\n' >"$work/attrs/docs/locked.txt"
printf 'open\r\n' >"$work/attrs/open.txt"
chmod 444 "$work/attrs/docs/locked.txt"
check build-attributes 0 kvbuild --payload "$work/attrs" --runtime "$work/runtime" --stub "$stub" --out "$work/attrs.exe"
split "$work/attrs.exe"
paste -d '|' <(field "$work/payload.7z" Path) <(field "$work/payload.7z" Attributes) >"$work/attributes"
while IFS='|' read -r entry attributes; do
  letters=${attributes%% *}  # the Windows bits, before the Unix mode
  case "$entry" in
    docs/locked.txt) [[ "$letters" == *R* ]] || fail attributes-read-only "$entry is stored as \"$attributes\"" ;;
    open.txt) [[ "$letters" != *R* ]] || fail attributes-writable "$entry is stored as \"$attributes\"" ;;
    docs) [[ "$letters" == *D* ]] || fail attributes-folder "$entry is stored as \"$attributes\"" ;;
    *) fail attributes-entries "unexpected entry $entry" ;;
  esac
done <"$work/attributes"
[ "$(wc -l <"$work/attributes")" -eq 3 ] || fail attributes-entries "$(wc -l <"$work/attributes") entries with attributes, not 3"
[ -z "$(field "$work/runtime.7z" Attributes)" ] || fail attributes-runtime "the runtime archive stores attributes"

# Solid blocks of the payload: one block by default, several under a 1 MiB cap.
mkdir -p "$work/big"
for i in 1 2 3; do head -c 700000 /dev/urandom >"$work/big/part$i.bin"; done
for case in "default::1" "capped:--max-block 1:2"; do
  name=${case%%:*}; rest=${case#*:}; option=${rest%%:*}; least=${rest#*:}
  # shellcheck disable=SC2086  # the option is two words
  check "max-block-$name" 0 kvbuild --payload "$work/big" --runtime "$work/runtime" --stub "$stub" $option --out "$work/big.exe"
  split "$work/big.exe"
  count=$(field "$work/payload.7z" Block | sort -u | wc -l)
  if [ "$name" = default ] && [ "$count" -ne 1 ]; then fail "max-block-$name" "$count blocks"; fi
  if [ "$count" -lt "$least" ]; then fail "max-block-$name" "$count blocks, expected at least $least"; fi
done
for value in 0 4081 abc; do
  check "max-block-refused-$value" 2 kvbuild --payload "$work/big" --runtime "$work/runtime" --stub "$stub" --max-block "$value" --out "$work/bad.exe"
done

# An empty payload makes a package that installs nothing, and says so.
mkdir -p "$work/empty"
check build-empty 0 kvbuild --payload "$work/empty" --runtime "$work/runtime" --stub "$stub" --out "$work/empty.exe"
check list-empty 0 "$kvpack" list "$work/empty.exe"
expect_output list-empty '^0 files, 0 folders, 0 bytes'
check verify-empty 0 "$kvpack" verify "$work/empty.exe"

# A file over 1 GiB goes in: the extractor writes files in pieces (a sparse file of zeros, so
# that little disk and time are used; once, for the 64-bit run).
if [ "$arch" = x64 ]; then
  mkdir -p "$work/huge"
  truncate -s $((1024 * 1024 * 1024 + 1)) "$work/huge/disk.img"
  check build-over-1gib 0 kvbuild --payload "$work/huge" --runtime "$work/runtime" --stub "$stub" --out "$work/huge.exe"
  check list-over-1gib 0 "$kvpack" list "$work/huge.exe"
  expect_output list-over-1gib '1073741825'
  rm -f "$work/huge/disk.img" "$work/huge.exe"
fi

# Replacements of the runtime files: the right formats go in as given, wrong ones are refused
# with the option named and nothing written.
bmp() {  # bmp FILE WIDTH HEIGHT BITS [TOP-DOWN]: a BMP as the package carries it, or not quite
  local file=$1 w=$2 h=$3 bits=$4 height=$3 pixels
  [ "${5:-}" = top-down ] && height=$((-h))
  pixels=$((w * h * bits / 8))
  {
    printf 'BM'; le32 $((54 + pixels + 2)); le32 0; le32 54
    le32 40; le32 "$w"; le32 "$height"; printf '\x01\x00'; printf "\\x$(printf %02x "$bits")\\x00"
    le32 0; le32 $((pixels + 2)); le32 2834; le32 2834; le32 0; le32 0
    head -c "$pixels" /dev/urandom
    printf '\x00\x00'
  } >"$file"
}
le32() {
  local v=$(( $1 & 0xFFFFFFFF ))
  printf "\\x$(printf %02x $((v & 255)))\\x$(printf %02x $(((v >> 8) & 255)))\\x$(printf %02x $(((v >> 16) & 255)))\\x$(printf %02x $(((v >> 24) & 255)))"
}
mkdir -p "$work/art"
bmp "$work/art/header.bmp" 90 58 32
bmp "$work/art/watermark.bmp" 176 346 32
printf '\xef\xbb\xbf**Welcome**\r\n\r\nAnother package.\r\n' >"$work/art/welcome.md"
printf 'Main\\a.txt\r\n\r\n\r\n%%VCOMPMAIN%%\r\n0\r\n' >"$work/art/props.dat"
check build-replaced 0 kvbuild --payload "$work/payload" --runtime "$runtime" --stub "$stub" \
  --header-image "$work/art/header.bmp" --watermark "$work/art/watermark.bmp" \
  --welcome "$work/art/welcome.md" --file-props "$work/art/props.dat" --out "$work/art.exe"
split "$work/art.exe"
mkdir -p "$work/members"
7zz e -y -o"$work/members" "$work/runtime.7z" >/dev/null 2>&1 || fail replaced-extract "7zz e fails"
for pair in kvheader.png:header.bmp kvwaterm.png:watermark.bmp kvwelcEnglish.md:welcome.md kvfprop.dat:props.dat \
            kvlng.dat:@kvlng.dat; do
  member=${pair%%:*}; source=${pair#*:}
  if [ "${source#@}" != "$source" ]; then source="$runtime/${source#@}"; else source="$work/art/$source"; fi
  cmp -s "$source" "$work/members/$member" || fail "replaced-$member" "the member differs from $source"
done

bmp "$work/art/bits24.bmp" 90 58 24
bmp "$work/art/topdown.bmp" 90 58 32 top-down
printf '\x89PNG\r\n\x1a\n' >"$work/art/real.png"
head -c 20935 "$work/art/header.bmp" >"$work/art/short.bmp"
printf 'Main\\a.txt\r\n\r\n\r\n%%VCOMPMAIN%%\r\n' >"$work/art/four-lines.dat"
printf 'Main\\a.txt\n\n\n%%VCOMPMAIN%%\n0\n' >"$work/art/lf.dat"
# The author's icon: a three-image icon file goes in (the images are checked byte for byte by
# stub_texts_test); a PNG, an empty file and an icon file cut short are refused.
source "$(dirname "$0")/../data/lib/icons.sh"
make_icon "$work/art/three.ico" 16:16:32 32:32:8 48:48:4
check build-icon 0 kvbuild --payload "$work/payload" --runtime "$runtime" --stub "$stub" \
  --icon "$work/art/three.ico" --out "$work/icon.exe"
check verify-icon 0 "$kvpack" verify "$work/icon.exe"
: >"$work/art/empty.ico"
head -c $(( $(stat -c %s "$work/art/three.ico") - 100 )) "$work/art/three.ico" >"$work/art/short.ico"
for case in "header-24-bit:--header-image:bits24.bmp:32 are needed" \
            "icon-png:--icon:real.png:not a Windows icon file" \
            "icon-empty:--icon:empty.ico:not a Windows icon file" \
            "icon-cut-short:--icon:short.ico:do not lie inside the file" \
            "header-top-down:--header-image:topdown.bmp:bottom-up" \
            "header-png:--header-image:real.png:BM" \
            "header-short:--header-image:short.bmp:bytes long" \
            "watermark-of-header-size:--watermark:header.bmp:176x346" \
            "props-four-lines:--file-props:four-lines.dat:five lines" \
            "props-lf:--file-props:lf.dat:CR LF" \
            "welcome-missing:--welcome:nothing.md:--welcome"; do
  IFS=: read -r name option file message <<<"$case"
  rm -f "$work/bad.exe"
  check "refuse-$name" 1 kvbuild --payload "$work/payload" --runtime "$runtime" --stub "$stub" "$option" "$work/art/$file" --out "$work/bad.exe"
  expect_output "refuse-$name" "$option"
  expect_output "refuse-$name" "$message"
  [ -e "$work/bad.exe" ] && fail "refuse-$name" "output left behind"
done

# The author's controls: stored in the package (the settings file in the runtime archive, the
# unattended option and the version in the stub's resources) and named by list; a package built
# without them carries no settings file (see runtime-order above).
check build-options 0 kvbuild --payload "$work/payload" --runtime "$work/runtime" --stub "$stub" \
  --out "$work/options.exe" --dest '%USERPROGRAMS%\Acme #1 100%' --fixed-dest \
  --run 'Start Acme' '"Acme Tools\acme.exe" --first-run "%APPDATA%\Acme"' \
  --run-ticked 'Read the notes' 'notes.txt' --unattended --file-version 2.1.0.7
check list-options 0 "$kvpack" list "$work/options.exe"
expect_output list-options '^setting: destination: %USERPROGRAMS%\\Acme #1 100%$'
expect_output list-options '^setting: fixed destination$'
expect_output list-options '^setting: run task 1: "Start Acme" starts Acme Tools\\acme.exe with --first-run "%APPDATA%\\Acme"$'
expect_output list-options '^setting: run task 2 (ticked): "Read the notes" starts notes.txt$'
expect_output list-options '^setting: unattended install'
expect_output list-options '^setting: file version: 2.1.0.7$'
expect_output list-options '^setting: product version: 2.1.0.7$'
check verify-options 0 "$kvpack" verify "$work/options.exe"
split "$work/options.exe"
rm -rf "$work/settings"
7zz e -bd -o"$work/settings" "$work/runtime.7z" kvsettings.dat >/dev/null 2>&1
printf '[KVSettings]\r\nDestination=%%USERPROGRAMS%%\\Acme #1 100%%\r\nFixedDestination=1\r\nTask1Caption=Start Acme\r\nTask1Program=Acme Tools\\acme.exe\r\nTask1Arguments=--first-run "%%APPDATA%%\\Acme"\r\nTask2Caption=Read the notes\r\nTask2Program=notes.txt\r\nTask2Ticked=1\r\n' >"$work/settings.expected"
cmp -s "$work/settings.expected" "$work/settings/kvsettings.dat" || fail settings-file "the runtime archive's kvsettings.dat differs"
check list-plain 0 "$kvpack" list "$img"
if grep -q '^setting:' "$work/out"; then fail list-plain "a package without settings names some"; fi
# --product-version apart from the file version.
check build-versions 0 kvbuild --payload "$work/payload" --runtime "$work/runtime" --stub "$stub" \
  --out "$work/versions.exe" --file-version 3.0.0.1 --product-version 3.0.0.0
check list-versions 0 "$kvpack" list "$work/versions.exe"
expect_output list-versions '^setting: file version: 3.0.0.1$'
expect_output list-versions '^setting: product version: 3.0.0.0$'

# Options refused: a usage error that names what is wrong, and no output file.
refuse() {  # refuse NAME PATTERN OPTIONS...
  local name=$1 pattern=$2
  shift 2
  rm -f "$work/bad.exe"
  check "$name" 2 kvbuild --payload "$work/payload" --runtime "$work/runtime" --stub "$stub" \
    --out "$work/bad.exe" "$@"
  expect_output "$name" "$pattern"
  [ -e "$work/bad.exe" ] && fail "$name" "output left behind"
}
refuse dest-relative 'is not a full path' --dest 'Apps\Acme'
refuse dest-other-variable '%PROGRAMFILES% is not one of the folder variables' --dest '%PROGRAMFILES%\Acme'
refuse dest-variable-later 'can only stand at the start' --dest 'C:\x\%APPDATA%'
refuse dest-bad-name 'does not allow' --dest '%APPDATA%\a|b'
refuse dest-missing 'needs a folder' --dest
refuse run-absolute 'must lie below the destination' --run 'Go' 'C:\Windows\notepad.exe'
refuse run-parent 'is not allowed in the path' --run 'Go' '..\acme.exe'
refuse run-quote 'no closing quote' --run 'Go' '"Acme Tools\acme.exe'
refuse run-empty-caption 'the caption is empty' --run '' 'acme.exe'
refuse run-missing-command 'needs a caption and a command' --run 'Go'
refuse run-three 'at most 2 run tasks' --run 'A' 'a.exe' --run-ticked 'B' 'b.exe' --run 'C' 'c.exe'
refuse version-short 'is no version' --file-version 2.1
refuse version-too-large 'is no version' --product-version 1.2.3.65536

# A settings file in the runtime folder: carried when it reads as kvpack writes it, refused when
# not, replaced by the options when there are any.
mkdir -p "$work/setruntime"
cp "$work/runtime"/* "$work/setruntime/"
printf '[KVSettings]\r\nDestination=Apps\r\n' >"$work/setruntime/kvsettings.dat"
rm -f "$work/bad.exe"
check settings-damaged 1 kvbuild --payload "$work/payload" --runtime "$work/setruntime" --stub "$stub" --out "$work/bad.exe"
expect_output settings-damaged 'kvsettings.dat is no settings file kvpack writes: the destination "Apps"'
[ -e "$work/bad.exe" ] && fail settings-damaged "output left behind"
check settings-replaced 0 kvbuild --payload "$work/payload" --runtime "$work/setruntime" --stub "$stub" \
  --out "$work/replaced.exe" --fixed-dest
check list-replaced 0 "$kvpack" list "$work/replaced.exe"
expect_output list-replaced '^setting: fixed destination$'
if grep -q 'destination: ' "$work/out"; then fail list-replaced "the runtime folder's settings were kept"; fi
printf '[KVSettings]\r\nFixedDestination=1\r\n' >"$work/setruntime/kvsettings.dat"
check settings-carried 0 kvbuild --payload "$work/payload" --runtime "$work/setruntime" --stub "$stub" --out "$work/carried.exe"
check list-carried 0 "$kvpack" list "$work/carried.exe"
expect_output list-carried '^setting: fixed destination$'

# The other architecture: a stub or a runtime library of it is refused by build, with no output,
# and verify refuses an image whose runtime library is not of the stub's architecture.
case "$arch" in x86) other=x64 ;; *) other=x86 ;; esac
rm -f "$work/bad.exe"
check other-arch-stub 1 kvbuild --payload "$work/payload" --runtime "$work/runtime" \
  --stub "$other_stub" --out "$work/bad.exe"
expect_output other-arch-stub "is an $other program"
[ -e "$work/bad.exe" ] && fail other-arch-stub "output left behind"
mkdir -p "$work/otherruntime"
cp "$work/runtime"/* "$work/otherruntime/"
cp "$other_stub" "$work/otherruntime/ZUDada.dll"
check other-arch-library 1 kvbuild --payload "$work/payload" --runtime "$work/otherruntime" \
  --stub "$stub" --out "$work/bad.exe"
expect_output other-arch-library "is an $other library"
[ -e "$work/bad.exe" ] && fail other-arch-library "output left behind"
printf 'text\r\n' >"$work/otherruntime/ZUDada.dll"
check not-a-library 1 kvbuild --payload "$work/payload" --runtime "$work/otherruntime" \
  --stub "$stub" --out "$work/bad.exe"
expect_output not-a-library "not a Windows library"

le64() {
  local value=$1 i
  for i in 0 1 2 3 4 5 6 7; do
    printf "\\$(printf '%03o' $(( (value >> (8 * i)) & 255 )))"
  done
}
split "$img"
cp "$other_stub" "$work/otherruntime/ZUDada.dll"
rm -f "$work/mixed.7z"
(cd "$work/otherruntime" && 7zz a -bd "$work/mixed.7z" . >/dev/null)
read -r end header_size <<<"$(kvpack_fields "$kvpack" verify "$img" stub.size header.size)"
payload_size=$(stat -c %s "$work/payload.7z")
total=$((end + header_size + payload_size + $(stat -c %s "$work/mixed.7z")))
{ head -c "$end" "$img"; printf 'KV'; le64 "$payload_size"; le64 "$total"
  cat "$work/payload.7z" "$work/mixed.7z"; } >"$work/mixed.exe"
check verify-other-arch-library 1 "$kvpack" verify "$work/mixed.exe"
expect_output verify-other-arch-library "is an $other library, but the stub is an $arch program"

# Hostile invocations: each is refused before any work, with exit 1 and its message, in at most
# a minute (a pipe named as an input must not hold kvpack up), and leaves the scratch folder h
# exactly as it was: nothing written, replaced or removed. The device node is the test's own,
# made in h; where mknod is not allowed its cases are skipped.
h=$work/hostile
mkdir -p "$h/payload/sub" "$h/runtime" "$h/folder"
cp "$work/runtime"/* "$h/runtime/"
printf 'hi\r\n' >"$h/payload/sub/a.txt"
cp "$stub" "$h/stub.exe"
ln "$h/stub.exe" "$h/stub-hardlink.exe"
printf '# Hi\r\n' >"$h/page.md"
make_icon "$h/icon.ico" 16:16:32
bmp "$h/header.bmp" 90 58 32
bmp "$h/watermark.bmp" 176 346 32
cp "$work/art/props.dat" "$h/props.dat"
mkfifo "$h/fifo"
ln -s "$h/page.md" "$h/link"
ln -s "$h/nothing" "$h/dangling-link"
# Inputs that links bring in from elsewhere: a runtime file, and (with --follow-links) a payload
# file and a payload folder.
printf 'x\r\n' >"$h/linked.dat"
ln -s "$h/linked.dat" "$h/runtime/linked.dat"
mkdir -p "$h/linking" "$h/elsewhere"
printf 'x\r\n' >"$h/outside.txt"
ln -s "$h/outside.txt" "$h/linking/outside.txt"
ln -s "$h/elsewhere" "$h/linking/dirlink"
device=yes
mknod "$h/device" c 1 3 2>/dev/null || { device=no; echo "SKIP device cases: mknod is not allowed here"; }
snapshot() { (cd "$h" && find . -printf '%p %y %s %i %T@ %l\n' | sort); }
snapshot >"$work/hostile.before"
hostile() {  # hostile NAME PATTERN ARGS... : kvpack ARGS refused with PATTERN, h untouched
  local name=$1 pattern=$2
  shift 2
  check "$name" 1 timeout 60 "$kvpack" "$@"
  expect_output "$name" "$pattern"
  snapshot >"$work/hostile.after"
  cmp -s "$work/hostile.before" "$work/hostile.after" ||
    fail "$name" "the scratch folder changed: $(diff "$work/hostile.before" "$work/hostile.after" | head -5)"
}
hbuild() {  # hbuild NAME PATTERN OPTIONS...: a build from h with OPTIONS added
  local name=$1 pattern=$2
  shift 2
  hostile "$name" "$pattern" build --arch "$arch" --payload "$h/payload" --runtime "$h/runtime" \
    --stub "$h/stub.exe" "$@"
}
while IFS='|' read -r name pattern options; do
  case "$name" in *device*) [ $device = yes ] || continue ;; esac
  eval "set -- $options"
  hbuild "$name" "$pattern" "$@"
done <<EOF
out-device|is a device; kvpack writes the image only as a regular file|--out "$h/device"
out-fifo|is a named pipe (FIFO); kvpack writes|--out "$h/fifo"
out-link|is a symbolic link; kvpack neither writes through a link nor replaces one|--out "$h/link"
out-dangling-link|is a symbolic link|--out "$h/dangling-link"
out-folder|is a folder; kvpack writes|--out "$h/folder"
out-folder-slash|names a folder; give the path of the image file|--out "$h/folder/"
out-folder-dot|names a folder|--out "$h/folder/."
out-no-folder|its folder $h/nothing cannot be used|--out "$h/nothing/x.exe"
out-is-stub|is the --stub file|--out "$h/stub.exe"
out-is-stub-by-hard-link|is the --stub file|--out "$h/stub-hardlink.exe"
out-is-stub-spelled-otherwise|is the --stub file|--out "$h/folder/../stub.exe"
out-in-payload|lies inside the --payload folder $h/payload|--out "$h/payload/sub/x.exe"
out-is-payload-file|lies inside the --payload folder|--out "$h/payload/sub/a.txt"
out-in-runtime|lies inside the --runtime folder $h/runtime|--out "$h/runtime/x.exe"
out-is-runtime-file|lies inside the --runtime folder|--out "$h/runtime/kvdlg.dat"
out-is-welcome|is the --welcome file|--welcome "$h/page.md" --out "$h/page.md"
out-is-readme|is the --readme file|--readme "$h/page.md" --out "$h/page.md"
out-is-final|is the --final file|--final "$h/page.md" --out "$h/page.md"
out-is-header-image|is the --header-image file|--header-image "$h/header.bmp" --out "$h/header.bmp"
out-is-watermark|is the --watermark file|--watermark "$h/watermark.bmp" --out "$h/watermark.bmp"
out-is-file-props|is the --file-props file|--file-props "$h/props.dat" --out "$h/props.dat"
out-is-icon|is the --icon file|--icon "$h/icon.ico" --out "$h/icon.ico"
out-is-linked-runtime-file|is the --runtime file $h/runtime/linked.dat|--out "$h/linked.dat"
out-is-linked-payload-file|is the --payload file $h/linking/outside.txt|--payload "$h/linking" --follow-links --out "$h/outside.txt"
out-in-linked-payload-folder|lies inside the --payload folder $h/linking/dirlink|--payload "$h/linking" --follow-links --out "$h/elsewhere/x.exe"
fifo-stub|$h/fifo is a named pipe (FIFO), not a regular file|--stub "$h/fifo" --out "$h/x.exe"
device-stub|$h/device is a device, not a regular file|--stub "$h/device" --out "$h/x.exe"
fifo-welcome|--welcome: $h/fifo is a named pipe|--welcome "$h/fifo" --out "$h/x.exe"
fifo-readme|--readme: $h/fifo is a named pipe|--readme "$h/fifo" --out "$h/x.exe"
fifo-final|--final: $h/fifo is a named pipe|--final "$h/fifo" --out "$h/x.exe"
fifo-header-image|--header-image: $h/fifo is a named pipe|--header-image "$h/fifo" --out "$h/x.exe"
fifo-watermark|--watermark: $h/fifo is a named pipe|--watermark "$h/fifo" --out "$h/x.exe"
fifo-file-props|--file-props: $h/fifo is a named pipe|--file-props "$h/fifo" --out "$h/x.exe"
fifo-icon|--icon $h/fifo: $h/fifo is a named pipe|--icon "$h/fifo" --out "$h/x.exe"
device-icon|--icon $h/device: $h/device is a device|--icon "$h/device" --out "$h/x.exe"
EOF
hostile list-fifo "$h/fifo is a named pipe (FIFO), not a regular file" list "$h/fifo"
hostile verify-fifo "$h/fifo is a named pipe (FIFO), not a regular file" verify "$h/fifo"
hostile verify-json-fifo '"outcome": "unreadable"' verify --json "$h/fifo"
hostile verify-folder "$h/folder is a folder, not a regular file" verify "$h/folder"
if [ $device = yes ]; then hostile verify-device "$h/device is a device, not a regular file" verify "$h/device"; fi

# A payload file that changes while it is packed stops the build, named, and nothing is written.
# A 7zz in front of the real one changes the file just before or just after the real one reads it:
# a writer racing the build, made deterministic.
real7zz=$(command -v 7zz)
r=$work/racing
mkdir -p "$r/bin" "$r/payload"
cat >"$r/bin/7zz" <<EOF
#!/usr/bin/env bash
# Only the payload archive is read from a list (@FILE).
race=; case " \$* " in *" @"*) race=\$RACE ;; esac
[ "\$race" = append-before ] && printf 'more' >>"$r/payload/log.txt"
"$real7zz" "\$@"; rc=\$?
[ "\$race" = append-after ] && printf 'more' >>"$r/payload/log.txt"
[ "\$race" = rewrite-after ] && printf 'X' | dd of="$r/payload/log.txt" bs=1 seek=2 conv=notrunc status=none
exit \$rc
EOF
chmod +x "$r/bin/7zz"
for case in "append-before:its size went from 8 to 12 bytes" "append-after:its size went from 8 to 12 bytes" \
            "rewrite-after:it was written to"; do
  race=${case%%:*}; message=${case#*:}
  printf 'line 1\r\n' >"$r/payload/log.txt"
  rm -f "$r/out.exe"
  check "changed-$race" 1 env RACE="$race" PATH="$r/bin:$PATH" "$kvpack" build --arch "$arch" \
    --payload "$r/payload" --runtime "$work/runtime" --stub "$stub" --out "$r/out.exe"
  expect_output "changed-$race" "the payload file $r/payload/log.txt changed while it was packed ($message)"
  [ -e "$r/out.exe" ] && fail "changed-$race" "output written"
done
printf 'line 1\r\n' >"$r/payload/log.txt"
check changed-none 0 env RACE=none PATH="$r/bin:$PATH" "$kvpack" build --arch "$arch" \
  --payload "$r/payload" --runtime "$work/runtime" --stub "$stub" --out "$r/out.exe"

# A build killed (SIGKILL) while 7zz compresses: 7zz ends with it, and the next build removes the
# scratch folder the killed one left, and a temporary image left beside its output; but nothing
# that a live run holds locked, that is reached through a link or that is not named as kvpack
# names them.
k=$work/killed
mkdir -p "$k/tmp" "$k/payload" "$k/out" "$k/victim"
head -c $((48 * 1024 * 1024)) /dev/urandom >"$k/payload/big.bin"
: >"$k/log"
TMPDIR="$k/tmp" "$kvpack" build --arch "$arch" --payload "$k/payload" --runtime "$work/runtime" \
  --stub "$stub" --out "$k/out/killed.exe" >"$k/log" 2>&1 &
pid=$!
for _ in $(seq 1 600); do grep -q 'compressing the payload' "$k/log" && break; sleep 0.1; done
child=
for _ in $(seq 1 200); do child=$(pgrep -P "$pid" -x 7zz) && break; sleep 0.05; done
{ kill -9 "$pid"; wait "$pid"; } 2>/dev/null  # (bash's "Killed" note too)
alive() {  # alive PID: runs and is no zombie
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)
  [ -n "$state" ] && [ "$state" != Z ]
}
if [ -z "$child" ]; then
  fail killed-7zz "no 7zz was seen under kvpack: $(cat "$k/log")"
else
  for _ in $(seq 1 50); do alive "$child" || break; sleep 0.1; done
  if alive "$child"; then fail killed-7zz "7zz ($child) still runs after kvpack was killed"; kill -9 "$child"; fi
fi
left=$(cd "$k/tmp" && echo kvpack-*)
[ -d "$k/tmp/$left" ] || fail killed-scratch "the killed build left no scratch folder to remove (\"$left\")"
# What the next build must leave: a scratch folder and a temporary image locked by a live process,
# links with kvpack's names, a folder of another name, a scratch folder without a lock file made
# just now.
hold() {  # hold FILE: a process that holds FILE locked; its id in $held
  rm -f "$k/holding"
  python3 -c 'import fcntl, sys, time
f = open(sys.argv[1])
fcntl.flock(f, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
time.sleep(600)' "$1" "$k/holding" &
  held=$!
  for _ in $(seq 1 100); do [ -e "$k/holding" ] && break; sleep 0.05; done
}
mkdir -p "$k/tmp/kvpack-Live01" "$k/tmp/kvpack-NoLck1" "$k/tmp/kvpack-x"
touch "$k/tmp/kvpack-Live01/kvpack.lock" "$k/victim/kvpack.lock" "$k/victim/file" \
      "$k/out/.kvpack-Left01" "$k/out/.kvpack-Held01"
ln -s "$k/victim" "$k/tmp/kvpack-Link01"
ln -s "$k/victim/file" "$k/out/.kvpack-Link01"
hold "$k/tmp/kvpack-Live01/kvpack.lock"; holder1=$held
hold "$k/out/.kvpack-Held01"; holder2=$held
printf 'small\r\n' >"$k/payload/big.bin"
check killed-next-build 0 env TMPDIR="$k/tmp" "$kvpack" build --arch "$arch" --payload "$k/payload" \
  --runtime "$work/runtime" --stub "$stub" --out "$k/out/next.exe"
expect_output killed-next-build "removed the scratch folder $k/tmp/$left, left behind by a build that was stopped"
expect_output killed-next-build "removed $k/out/.kvpack-Left01, left behind"
kill "$holder1" "$holder2"
wait "$holder1" "$holder2" 2>/dev/null
remaining=$(cd "$k/tmp" && LC_ALL=C ls -A | tr '\n' ' ')
[ "$remaining" = "kvpack-Link01 kvpack-Live01 kvpack-NoLck1 kvpack-x " ] ||
  fail killed-cleanup "the scratch folders left are \"$remaining\""
remaining=$(cd "$k/out" && LC_ALL=C ls -A | tr '\n' ' ')
[ "$remaining" = ".kvpack-Held01 .kvpack-Link01 next.exe " ] ||
  fail killed-cleanup "the output folder holds \"$remaining\""
[ -e "$k/victim/file" ] && [ -e "$k/victim/kvpack.lock" ] || fail killed-cleanup "a link was followed"

# Control characters in names reach no terminal raw: the problem lines of a payload whose names
# hold an escape sequence and a newline carry them escaped.
mkdir -p "$work/controls"
touch "$work/controls/$(printf 'a\033[2Jb.txt')" "$work/controls/$(printf 'new\nline.txt')"
check controls-refused 1 kvbuild --payload "$work/controls" --runtime "$work/runtime" --stub "$stub" --out "$work/bad.exe"
expect_output controls-refused 'the payload name "a\\x1b\[2Jb.txt" holds a control character'
expect_output controls-refused 'the payload name "new\\x0aline.txt" holds a control character'
grep -q "$(printf '\033')" "$work/out" && fail controls-refused "an escape character was printed raw"
grep -q '^line.txt' "$work/out" && fail controls-refused "a newline of a name was printed raw"

# Messages that say what happened.
mkdir -p "$work/msg/payload/sub" "$work/msg/loop"
printf 'x\r\n' >"$work/msg/payload/sub/a.txt"
ln -s self "$work/msg/loop/self"
msgbuild() {  # msgbuild NAME EXIT PATTERN OPTIONS...
  local name=$1 code=$2 pattern=$3
  shift 3
  rm -f "$work/bad.exe"
  check "$name" "$code" "$kvpack" build --arch "$arch" --runtime "$work/runtime" --stub "$stub" "$@"
  expect_output "$name" "$pattern"
  [ -e "$work/bad.exe" ] && fail "$name" "output left behind"
}
msgbuild unknown-option-last 2 'unknown option --frobnicate' --payload "$work/payload" --out "$work/bad.exe" --frobnicate
msgbuild known-option-last 2 '--welcome needs a value' --payload "$work/payload" --out "$work/bad.exe" --welcome
msgbuild payload-inside-payload 1 "the payload folder $work/msg/payload/sub lies inside the payload folder $work/msg/payload;" \
  --payload "$work/msg/payload" --payload "$work/msg/payload/sub" --out "$work/bad.exe"
msgbuild payload-outside-payload 1 "the payload folder $work/msg/payload/sub lies inside the payload folder $work/msg/payload;" \
  --payload "$work/msg/payload/sub" --payload "$work/msg/payload" --out "$work/bad.exe"
msgbuild link-to-itself 1 "the payload link $work/msg/loop/self is a loop of links" \
  --payload "$work/msg/loop" --out "$work/bad.exe"
msgbuild run-stream 2 "holds a ':', which Windows allows in no file name" \
  --payload "$work/payload" --out "$work/bad.exe" --run Go 'x.exe:stream'
msgbuild dest-name-256 2 'has 256 UTF-16 units; a Windows name holds at most 255' \
  --payload "$work/payload" --out "$work/bad.exe" --dest "C:\\$(printf 'd%.0s' $(seq 1 256))"
# An output name of 255 bytes, the most Linux allows: the temporary file beside it has a name of
# its own length.
long_out="$work/$(printf 'o%.0s' $(seq 1 251)).exe"
check out-name-255 0 kvbuild --payload "$work/payload" --runtime "$work/runtime" --stub "$stub" --out "$long_out"
check verify-name-255 0 "$kvpack" verify "$long_out"
rm -f "$long_out"
# A data error in the payload: a first byte no LZMA2 chunk starts with.
cp "$img" "$work/data-error.exe"
printf '\x7f' | dd of="$work/data-error.exe" bs=1 seek=$(( $(kvpack_fields "$kvpack" verify "$img" payload.offset) + 32 )) \
  conv=notrunc status=none
check verify-data-error 1 "$kvpack" verify "$work/data-error.exe"
expect_output verify-data-error 'Data error: the packed data cannot be decoded'
# The runtime archive cannot be read (its signature is gone): the author's controls are unknown,
# all four null, not a package without them.
cp "$work/options.exe" "$work/no-runtime.exe"
printf 'XX' | dd of="$work/no-runtime.exe" bs=1 seek="$(kvpack_fields "$kvpack" verify "$work/options.exe" runtime.offset)" \
  conv=notrunc status=none
"$kvpack" verify --json "$work/no-runtime.exe" >"$work/no-runtime.json" 2>/dev/null
python3 -c 'import json, sys
doc = json.load(open(sys.argv[1]))
settings = doc["settings"]
unknown = [settings[key] for key in ("dest", "fixed-dest", "run", "unattended")]
sys.exit(0 if doc["runtime"] is None and unknown == [None] * 4 else "settings %r" % settings)' "$work/no-runtime.json" ||
  fail verify-json-no-runtime "the controls are not all null"
# --version fails when 7zz or a stub is missing, after printing what it found.
mkdir -p "$work/alone"
cp "$kvpack" "$work/alone/kvpack"
check version-without-products 1 "$work/alone/kvpack" --version
expect_output version-without-products '^x86 stub:    not found'
check version-without-7zz 1 env PATH="$work/emptypath" "$kvpack" --version
expect_output version-without-7zz '^7zz:         not found on PATH'

# Names that pass kvpack's check reach the package as they are: blanks at the start of a name
# (top level and below) and a byte-order mark at the start of the first name.
mkdir -p "$work/leading/ d"
printf 'a\r\n' >"$work/leading/ lead.txt"
printf 'b\r\n' >"$work/leading/$(printf '\357\273\277')bom.txt"
printf 'c\r\n' >"$work/leading/ d/  in.txt"
check leading-blanks 0 kvbuild --payload "$work/leading" --runtime "$work/runtime" --stub "$stub" --out "$work/leading.exe"
"$kvpack" list --json "$work/leading.exe" >"$work/leading.json"
python3 -c 'import json, sys
names = sorted(e["name"] for e in json.load(open(sys.argv[1]))["payload"]["entries"])
expected = sorted([" d", " d/  in.txt", " lead.txt", "\ufeffbom.txt"])
sys.exit(0 if names == expected else "names %r" % names)' "$work/leading.json" || fail leading-blanks "names changed"

# Images the extractor refuses, which verify must refuse too: payload archives written here with
# chosen entry names (empty files, the 7z header alone) between the stub and the runtime archive
# of a good image. The first one's names are plain: verify takes it, so the others are refused for
# their names, not for the way they are made.
craft() {  # craft IMAGE JSON-NAMES
  python3 - "$work/crafted.7z" "$2" <<'EOF'
import json, struct, sys, zlib
names = json.loads(sys.argv[2])
def number(value):  # 7z's variable-length number
    for extra in range(8):
        if value < (1 << (7 * (extra + 1))):
            high = value >> (8 * extra)
            first = (0xFF00 >> extra) & 0xFF | high
            return bytes([first]) + value.to_bytes(8, "little")[:extra]
    return b"\xff" + value.to_bytes(8, "little")
def prop(kind, data):
    return bytes([kind]) + number(len(data)) + data
n = len(names)
bits = bytes([0xFF] * (n // 8) + ([(0xFF << (8 - n % 8)) & 0xFF] if n % 8 else []))
utf16 = b"".join(name.encode("utf-16-le", "surrogatepass") + b"\0\0" for name in names)
header = (b"\x01\x05" + number(n) + prop(0x0E, bits) + prop(0x0F, bits) +
          prop(0x11, b"\0" + utf16) + b"\0\0")
tail = struct.pack("<QQI", 0, len(header), zlib.crc32(header))
start = b"7z\xbc\xaf\x27\x1c\0\x04" + struct.pack("<I", zlib.crc32(tail)) + tail
open(sys.argv[1], "wb").write(start + header)
EOF
  local size total
  size=$(stat -c %s "$work/crafted.7z")
  total=$((end + header_size + size + $(stat -c %s "$work/good-runtime.7z")))
  { head -c "$end" "$img"; printf 'KV'; le64 "$size"; le64 "$total"
    cat "$work/crafted.7z" "$work/good-runtime.7z"; } >"$1"
}
split "$img"
cp "$work/runtime.7z" "$work/good-runtime.7z"
read -r end header_size <<<"$(kvpack_fields "$kvpack" verify "$img" stub.size header.size)"
craft "$work/crafted-plain.exe" '["ok.txt", "docs/Ok.txt", "caf\u00e9 \u03a3.txt", "COM\u2074"]'
check verify-crafted-plain 0 "$kvpack" verify "$work/crafted-plain.exe"
while IFS='|' read -r name names pattern; do
  craft "$work/crafted-$name.exe" "$names"
  check "verify-crafted-$name" 1 "$kvpack" verify "$work/crafted-$name.exe"
  expect_output "verify-crafted-$name" "$pattern"
  grep -q "$(printf '[\001-\010\013-\037]')" "$work/out" && fail "verify-crafted-$name" "a control character was printed raw"
done <<'EOF'
parent|["../../evil.txt"]|the entry name "../../evil.txt" has a "." or ".." component
parent-backslash|["..\\..\\evil.txt"]|evil.txt" has a "." or ".." component
drive|["C:/Windows/evil.dll"]|the entry name "C:/Windows/evil.dll" holds the character ':'
absolute|["/etc/evil"]|the entry name "/etc/evil" has an empty path component
device|["CON"]|the entry name "CON" uses the reserved device name
device-superscript|["COM\u00b9.txt"]|uses the reserved device name "COM¹.txt"
device-port-0|["docs/lpt0"]|uses the reserved device name "lpt0"
empty|[""]|the entry name "" has an empty path component
trailing-dot|["x."]|the entry name "x." ends a name with a dot
escape|["a\u001b[2Jb"]|the entry name "a\\x1b\[2Jb" holds a control character
newline|["evil\nkvpack: intact"]|the entry name "evil\\x0akvpack: intact" holds a control character
duplicate|["a.txt", "a.txt"]|the entries "a.txt" and "a.txt" are one name on Windows
case|["docs/Read.me", "DOCS/READ.ME"]|the entries "docs/Read.me" and "DOCS/READ.ME" are one name on Windows
case-latin|["\u00c9.txt", "\u00e9.txt"]|the entries "É.txt" and "é.txt" are one name on Windows
case-greek|["\u03a3.txt", "\u03c2.txt"]|the entries "Σ.txt" and "ς.txt" are one name on Windows
file-as-folder|["x", "x/y.txt"]|the entry "x/y.txt" lies below "x", which is a file
EOF
# list shows a crafted image's names escaped.
check list-crafted-escape 0 "$kvpack" list "$work/crafted-escape.exe"
expect_output list-crafted-escape ' a\\x1b\[2Jb$'
grep -q "$(printf '\033')" "$work/out" && fail list-crafted-escape "an escape character was printed raw"
# A library as the stub: refused by build, and by verify in an image whose stub header says DLL.
check build-dll-stub 1 kvbuild --payload "$work/payload" --runtime "$work/runtime" --stub "$runtime/ZUDada.dll" --out "$work/bad.exe"
expect_output build-dll-stub 'is a library (DLL), not a program Windows starts'
[ -e "$work/bad.exe" ] && fail build-dll-stub "output left behind"
cp "$img" "$work/dll-stub.exe"
characteristics=$(( $(le32_at "$img" 60) + 22 ))
flags=$(od -An -tu2 -j "$characteristics" -N2 "$img" | tr -d ' ')
flags=$((flags | 0x2000))
printf "\\$(printf '%03o' $((flags & 255)))\\$(printf '%03o' $((flags >> 8)))" |
  dd of="$work/dll-stub.exe" bs=1 seek="$characteristics" conv=notrunc status=none
check verify-dll-stub 1 "$kvpack" verify "$work/dll-stub.exe"
expect_output verify-dll-stub 'the stub is a library (DLL), not a program Windows starts'

echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
