#!/usr/bin/env bash
# check_imports.sh OBJDUMP PROGRAM.exe: the program is a 32-bit Windows GUI program
# whose imports are Windows system libraries, and Wcard by name from Key_card.dll.
set -euo pipefail
objdump=$1 exe=$2
headers=$("$objdump" -p "$exe")
fail() { echo "FAIL: $*"; exit 1; }

grep -q 'file format pei-i386' <<<"$headers" || fail "not a 32-bit PE program"
grep -Eq '^Subsystem[[:space:]]+0*2[[:space:]]' <<<"$headers" || fail "not a Windows GUI program"

system='^(kernel32|user32|gdi32|comctl32|msvcrt|advapi32|shell32|ole32|comdlg32|uxtheme)\.dll$'
while read -r dll; do
  lower=${dll,,}
  [ "$lower" = key_card.dll ] && continue
  [[ $lower =~ $system ]] || fail "imports $dll, which is not a Windows system library"
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")

# The functions imported from Key_card.dll: exactly Wcard, by name.
# Its member lines ("vma  hint  name") run from the header line to the next blank line.
keycard=$(awk '/DLL Name: Key_card.dll/{on=1; next} on && /^[[:space:]]*$/{exit}
               on && NF==3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ {print $3}' <<<"$headers")
[ "$keycard" = Wcard ] || fail "imports from Key_card.dll: '${keycard}' (want Wcard by name)"
echo "ok: $exe is a 32-bit GUI program importing system libraries and Key_card.dll!Wcard"
