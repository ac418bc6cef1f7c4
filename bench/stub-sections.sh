#!/usr/bin/env bash
# The stub's sections and what each library adds to them, for each architecture built (by hand,
# and by make bench into its report's Sizes section): a Markdown table of the sections of
# kvsfx.exe (their bytes in the file and in memory) and one of the bytes of code, read-only data
# and data each part of the build contributes, taken from the stub's link map (the Windows build
# writes it beside itself, kvsfx.map).
#   stub-sections.sh BUILD [ARCH...]      ARCH x86 or x64; by default every one built
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
archs=${*:-x86 x64}
command -v python3 >/dev/null || { echo "stub-sections: python3 is needed" >&2; exit 1; }

for arch in $archs; do
  case "$arch" in
    x86) stub="$build/bin/kvsfx.exe"; map="$build/win/kvsfx.map" ;;
    x64) stub="$build/bin/x64/kvsfx.exe"; map="$build/win64/kvsfx.map" ;;
    *) echo "stub-sections: ARCH is x86 or x64, not $arch" >&2; exit 2 ;;
  esac
  [ -f "$stub" ] || continue
  [ -f "$map" ] || { echo "stub-sections: no link map $map (build the stub again)" >&2; exit 1; }
  [ "$map" -nt "$stub" ] || [ "$(stat -c %Y "$map")" = "$(stat -c %Y "$stub")" ] ||
    echo "stub-sections: $map is older than the stub; its figures may be stale" >&2
  python3 - "$arch" "$stub" "$map" <<'PY'
import re, struct, sys
arch, stub, mapFile = sys.argv[1], sys.argv[2], sys.argv[3]

# What each section holds, by its name.
KINDS = {
    '.text': 'code', '.data': 'data', '.rdata': 'read-only data', '.bss': 'zeroed data (no bytes in the file)',
    '.idata': 'imports', '.edata': 'exports', '.rsrc': 'resources', '.reloc': 'base relocations',
    '.pdata': 'exception data: function table', '.xdata': 'exception data: unwind information',
    '.tls': 'thread-local storage', '.CRT': 'C runtime start-up and exit tables',
    '.eh_frame': 'unwind tables (DWARF)', '.eh_fram': 'unwind tables (DWARF, .eh_frame)', '.buildid': 'build id',
}

# The section table of the PE image.
data = open(stub, 'rb').read()
peAt = struct.unpack_from('<I', data, 0x3c)[0]
sectionCount = struct.unpack_from('<H', data, peAt + 6)[0]
optionalSize = struct.unpack_from('<H', data, peAt + 20)[0]
tableAt = peAt + 24 + optionalSize
headerBytes = struct.unpack_from('<I', data, peAt + 24 + 60)[0]  # SizeOfHeaders
sections = []
for i in range(sectionCount):
    at = tableAt + 40 * i
    name = data[at:at + 8].rstrip(b'\0').decode('ascii', 'replace')
    virtualSize, _, rawSize = struct.unpack_from('<III', data, at + 8)
    sections.append((name, virtualSize, rawSize))
end = max([headerBytes] + [struct.unpack_from('<II', data, tableAt + 40 * i + 16)[0] +
                           struct.unpack_from('<II', data, tableAt + 40 * i + 16)[1]
                           for i in range(sectionCount)])

print(f'### kvsfx.exe ({arch}): {len(data):,} bytes')
print()
print(f'| section of kvsfx.exe ({arch}) | holds | bytes in the file | bytes in memory |')
print('|---|---|---|---|')
print(f'| (headers) | DOS and PE headers, section table | {headerBytes:,} | |')
for name, virtualSize, rawSize in sections:
    print(f'| {name} | {KINDS.get(name, "")} | {rawSize:,} | {virtualSize:,} |')
if len(data) > end:
    print(f'| (after the last section) | | {len(data) - end:,} | |')
print(f'| all | | {len(data):,} | |')
print()

# The link map: each input section's size, by the output section it went into and the file it
# came from. A long input section name stands on a line of its own, its address, size and file
# on the next.
def Part(path):
    base = path.split('(')[0]
    member = path[len(base):]
    for lib, part in (('libkvbootstrap.a', 'bootstrap/'), ('libkvpackage.a', 'bootstrap/'),
                      ('libkvbinding.a', 'bootstrap/'), ('libkvwizard.a', 'wizard/'), ('libkvwizard_text.a', 'wizard/'),
                      ('libkvextract.a', 'extract/'), ('libkvarchive.a', 'archive/'),
                      ('libkvcommon.a', 'common/'), ('libkvformat.a', 'format/'),
                      ('liblzmasdk.a', "the LZMA SDK's decoder")):
        if base.endswith('/' + lib) or base == lib:
            return part
    if '/kvsfx.dir/' in base:
        return 'bootstrap/'
    if re.search(r'/lib(gcc|gcc_eh|mingw32|mingwex|moldname|msvcrt|ucrt\w*|stdc\+\+|pthread|winpthread)\.a$', base) \
            or re.search(r'/crt\w*\.o$|/lib\w*\.a\((crt|dll|tls|pseudo|cinit|natstart|gccmain|wildcard|xtxtmode|merr|atonexit|charmax|pesect|mingw_helpers|CRT_fp|dllentry|dllargv|tlssup|xncommod|cpu_features)', path) \
            or '/libgcc' in base:
        return 'C runtime and libgcc (static)'
    if re.search(r'/lib\w+\.a$', base) and re.search(r'\((d\d+\.o|\w+s\d+\.o|.*\.o)\)', member) \
            and not base.split('/')[-1].startswith('libkv'):
        return 'import thunks and names (system DLLs)'
    if 'linker stubs' in path or path == '':
        return 'linker'
    return 'other: ' + base.split('/')[-1]

OUT = {'.text': 'code', '.rdata': 'read-only data', '.data': 'data'}
totals = {}
output = None
pending = None
entry = re.compile(r'^\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+(.*\S)\s*$')
inputStart = re.compile(r'^ (\.\S+|COMMON)(?:\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+(.*\S))?\s*$')
fill = re.compile(r'^ \*fill\*\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)')
for line in open(mapFile, errors='replace'):
    line = line.rstrip('\n')
    top = re.match(r'^(\.\S+)', line)
    if top:
        output = top.group(1)
        pending = None
        continue
    if output not in OUT:
        continue
    m = fill.match(line)
    if m:
        key = ('padding between the parts', OUT[output])
        totals[key] = totals.get(key, 0) + int(m.group(2), 16)
        pending = None
        continue
    m = inputStart.match(line)
    if m:
        if m.group(2) is None:
            pending = m.group(1)
            continue
        size, path = int(m.group(3), 16), m.group(4)
    elif pending:
        m = entry.match(line)
        pending = None
        if not m:
            continue
        size, path = int(m.group(2), 16), m.group(3)
    else:
        continue
    if size == 0:
        continue
    key = (Part(path), OUT[output])
    totals[key] = totals.get(key, 0) + size

order = ['bootstrap/', 'wizard/', 'extract/', 'archive/', 'common/', 'format/',
         "the LZMA SDK's decoder", 'C runtime and libgcc (static)',
         'import thunks and names (system DLLs)', 'padding between the parts']
parts = order + sorted({p for p, _ in totals} - set(order))
print(f'| part of kvsfx.exe ({arch}) | code | read-only data | data |')
print('|---|---|---|---|')
# What the map names no file for (the linker's own bytes, alignment at the sections' ends).
memory = {name: virtualSize for name, virtualSize, _ in sections}
for output, kind in OUT.items():
    rest = memory.get(output, 0) - sum(v for (p, k), v in totals.items() if k == kind)
    if rest:
        totals[('the linker (no input file)', kind)] = rest
parts += ['the linker (no input file)']
sums = {k: 0 for k in OUT.values()}
for part in parts:
    row = [totals.get((part, k), 0) for k in ('code', 'read-only data', 'data')]
    if not any(row):
        continue
    for k, v in zip(('code', 'read-only data', 'data'), row):
        sums[k] += v
    print(f'| {part} | ' + ' | '.join(f'{v:,}' for v in row) + ' |')
print(f"| all (the sections' bytes in memory) | {sums['code']:,} | {sums['read-only data']:,} | {sums['data']:,} |")
print()
PY
done
