# Windows icon files made at test time, for scripts that source this file.
#   make_icon OUT W:H:BITS...   an icon file of bitmap images of those sizes and colour depths,
#                               with random pixels and an empty mask
ico_le16() { printf "\\$(printf '%03o' $(($1 & 255)))\\$(printf '%03o' $((($1 >> 8) & 255)))"; }
ico_le32() { ico_le16 $(($1 & 0xFFFF)); ico_le16 $((($1 >> 16) & 0xFFFF)); }

# One image: its bitmap header, colour table, pixels and mask.
ico_bitmap() {  # ico_bitmap W H BITS
  local w=$1 h=$2 bits=$3 colours=0
  [ "$bits" -le 8 ] && colours=$((1 << bits))
  ico_le32 40; ico_le32 "$w"; ico_le32 $((2 * h)); ico_le16 1; ico_le16 "$bits"
  ico_le32 0; ico_le32 0; ico_le32 0; ico_le32 0; ico_le32 0; ico_le32 0
  head -c $((colours * 4 + (w * bits + 31) / 32 * 4 * h)) /dev/urandom
  head -c $(((w + 31) / 32 * 4 * h)) /dev/zero
}

make_icon() {  # make_icon OUT W:H:BITS...
  local out=$1 parts spec w h bits i offset size
  shift
  parts=$(mktemp -d)
  i=0
  for spec in "$@"; do
    IFS=: read -r w h bits <<<"$spec"
    ico_bitmap "$w" "$h" "$bits" >"$parts/$i"
    i=$((i + 1))
  done
  {
    ico_le16 0; ico_le16 1; ico_le16 $#
    offset=$((6 + 16 * $#))
    i=0
    for spec in "$@"; do
      IFS=: read -r w h bits <<<"$spec"
      size=$(stat -c %s "$parts/$i")
      printf "\\$(printf '%03o' $((w & 255)))\\$(printf '%03o' $((h & 255)))\\000\\000"
      ico_le16 1; ico_le16 "$bits"; ico_le32 "$size"; ico_le32 "$offset"
      offset=$((offset + size))
      i=$((i + 1))
    done
    i=0
    while [ "$i" -lt $# ]; do cat "$parts/$i"; i=$((i + 1)); done
  } >"$out"
  rm -rf "$parts"
}
