# Sourced by the benchmark's scripts.
# last_file ARCHIVE: the archive's last file in its order, the one a package writes last, and its
# size: "PATH SIZE", PATH with backslashes; "- 0" when the archive holds no file.
last_file() {
  7zz l -slt "$1" | awk '
    /^----------/ { listing = 1 }
    listing && /^Path = / { path = substr($0, 8) }
    listing && /^Size = / { size = substr($0, 8) }
    listing && /^Attributes = / { if (substr($0, 14, 1) != "D") { last = path; lastSize = size } }
    END { if (last == "") print "- 0"; else { gsub("/", "\\\\", last); print last, lastSize } }'
}
