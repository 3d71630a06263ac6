#!/usr/bin/env bash
# Runs a command (a test program under Wine) with the virtual card writer serving
# the COM1 port of the Wine prefix $WINEPREFIX: starts the writer on the link that
# the prefix maps COM1 to (tools/common.sh maps it), hands the writer's control
# folder to the command as VWRITER_DIR (a Z: path), and stops the writer after.
# The folder is kept when the command fails, for its byte log. A test in a Wine
# lane (tools/wine-lane.sh) gets the writer on its lane's COM1.
# Usage: with_virtual_writer.sh COMMAND [ARGS...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../tools/wine-lane.sh"
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"

# Where COM1 points: the value under HKLM\Software\Wine\Ports in the prefix.
link=$(awk '/^\[/ { ports = ($1 == "[Software\\\\Wine\\\\Ports]") }
            ports && /^"COM1"="/ { sub(/^"COM1"="/, ""); sub(/"$/, ""); print }' "$WINEPREFIX/system.reg")
[ -n "$link" ] || { echo "with_virtual_writer: COM1 is not mapped in $WINEPREFIX (tools/common.sh ensure_prefix maps it)" >&2; exit 2; }

# One writer per link at a time: tests run at once (ctest -j, or the x86_64 and
# the 32-bit trees together) take turns instead of re-pointing each other's link.
# The children do not inherit the lock: a wineserver they start outlives them.
exec 9>"$link.lock"
flock 9

dir=$(mktemp -d "${TMPDIR:-/tmp}/tessarin-vw.XXXXXX")
python3 -B "$here/../virtual-writer/virtual_writer.py" --link "$link" --dir "$dir" 9>&- &
writer=$!
trap 'kill $writer 2>/dev/null' EXIT
# A generous deadline: Python starts slowly on a busy machine.
for _ in $(seq 600); do [ -f "$dir/ready" ] && break; sleep 0.05; done
[ -f "$dir/ready" ] || { echo "with_virtual_writer: the virtual writer did not start" >&2; kill $writer; exit 2; }

VWRITER_DIR="Z:${dir//\//\\}" "$@" 9>&-
rc=$?
kill $writer 2>/dev/null
wait $writer 2>/dev/null
trap - EXIT
if [ $rc -eq 0 ]; then rm -rf "$dir"; else echo "with_virtual_writer: the writer's logs are in $dir"; fi
exit $rc
