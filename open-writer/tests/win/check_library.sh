#!/usr/bin/env bash
# check_library.sh OBJDUMP Key_card.dll: a 32-bit Windows DLL that exports Wcard by
# its plain name (no @12) and imports only Windows system libraries (no MinGW runtime),
# among them hid.dll and setupapi.dll, which reach the MSR605X on USB.
set -euo pipefail
source "$(dirname "$0")/../../../tests/pe_headers.sh"
objdump=$1 dll=$2
fail() { echo "FAIL: $*"; exit 1; }

pe_read "$objdump" "$dll" || fail "objdump cannot read $dll"
pe_is_i386 || fail "not a 32-bit PE file"
pe_is_dll || fail "not a DLL"

dlls=$(pe_imported_dlls)
[ -n "$dlls" ] || fail "no imports found"
others=$(pe_non_system_imports '^(kernel32|user32|gdi32|advapi32|msvcrt|hid|setupapi)\.dll$')
[ -z "$others" ] || fail "imports $(paste -sd ' ' <<<"$others"), not Windows system libraries"
for needed in hid.dll setupapi.dll; do
  grep -qix "$needed" <<<"$dlls" || fail "does not import $needed: no MSR605X support linked in"
done
exports=$(pe_exports)
[ "$exports" = Wcard ] || fail "exports '${exports//$'\n'/ }' (want exactly Wcard, undecorated)"
echo "ok: $dll exports Wcard undecorated and imports only: $(paste -sd ' ' <<<"$dlls")"
