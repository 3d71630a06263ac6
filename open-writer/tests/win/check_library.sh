#!/usr/bin/env bash
# check_library.sh OBJDUMP Key_card.dll: a 32-bit Windows DLL that exports Wcard by
# its plain name (no @12) and imports only Windows system libraries (no MinGW runtime),
# among them hid.dll and setupapi.dll, which reach the MSR605X on USB.
set -euo pipefail
objdump=$1 dll=$2
headers=$("$objdump" -p "$dll")
fail() { echo "FAIL: $*"; exit 1; }

grep -q 'file format pei-i386' <<<"$headers" || fail "not a 32-bit PE file"
sed -n '/^Characteristics/,/^$/p' <<<"$headers" | grep -Eq '^[[:space:]]+DLL$' || fail "not a DLL"

system='^(kernel32|user32|gdi32|advapi32|msvcrt|hid|setupapi)\.dll$'
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
[ -n "$dlls" ] || fail "no imports found"
while read -r name; do
  [[ ${name,,} =~ $system ]] || fail "imports $name, which is not a Windows system library"
done <<<"$dlls"
for needed in hid.dll setupapi.dll; do
  grep -qix "$needed" <<<"$dlls" || fail "does not import $needed: no MSR605X support linked in"
done

# The export name table: "[ordinal] name" lines after its heading.
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{on=1; next} on && /^[[:space:]]*$/{exit}
               on {print $NF}' <<<"$headers")
[ "$exports" = Wcard ] || fail "exports '${exports//$'\n'/ }' (want exactly Wcard, undecorated)"
echo "ok: $dll exports Wcard undecorated and imports only: $(tr '\n' ' ' <<<"$dlls")"
