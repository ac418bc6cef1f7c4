# Sourced by scripts that need the layout of a package image: kvpack_fields reads fields of
# kvpack's JSON document (see the README, "Output for scripts") instead of its sentences.
#   kvpack_fields KVPACK list|verify IMAGE FIELD...
# prints the values of the fields, dotted paths such as payload.offset or header.size, on one
# line separated by spaces. With verify it fails (exit 1) unless the image is intact; a field
# the document lacks fails too.
kvpack_fields() {
  local kvpack=$1 command=$2 image=$3
  shift 3
  "$kvpack" "$command" --json "$image" | python3 -c '
import json, sys
command = sys.argv[1]
try:
    doc = json.load(sys.stdin)
except ValueError:
    sys.exit("kvpack_fields: no JSON document from kvpack " + command)
if command == "verify" and doc["verify"]["outcome"] != "intact":
    sys.exit("kvpack_fields: " + doc["file"] + ": " + doc["verify"]["reason"])
values = []
for path in sys.argv[2:]:
    value = doc
    for key in path.split("."):
        if not isinstance(value, dict) or value.get(key) is None:
            sys.exit("kvpack_fields: " + doc["file"] + " has no " + path)
        value = value[key]
    values.append(str(value))
print(" ".join(values))
' "$command" "$@"
}
