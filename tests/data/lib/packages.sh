# Helpers of the scripts that build whole test packages (wizard.sh, options.sh), for scripts that
# source this file; they use BIN and WINOUT of the script's environment.

# Repeatable bytes that do not compress (LZMA2 then stores them as they are).
noise() {  # noise SEED BYTES
  LC_ALL=C awk -v s="$1" -v n="$2" 'BEGIN { for (i = 0; i < n; i++) { s = (s * 16807) % 2147483647;
    printf "%c", int(s / 128) % 256 } }'
}

# make_relay_runtime DIR: a runtime folder in DIR with the relay in the library's place, the real
# library renamed beside it, and the real data set.
make_relay_runtime() {
  mkdir -p "$1"
  cp "$BIN/runtime/"* "$1/"
  mv "$1/ZUDada.dll" "$1/ZUDadaReal.dll"
  cp "$WINOUT/relay_runtime/ZUDada.dll" "$1/ZUDada.dll"
}
