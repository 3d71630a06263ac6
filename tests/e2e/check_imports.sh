#!/usr/bin/env bash
# check_imports.sh OBJDUMP PROGRAM.exe: the program is a 32-bit Windows GUI program
# whose imports are Windows system libraries, and Wcard by name from Key_card.dll.
set -euo pipefail
source "$(dirname "$0")/../pe_headers.sh"
objdump=$1 exe=$2
fail() { echo "FAIL: $*"; exit 1; }

pe_read "$objdump" "$exe" || fail "objdump cannot read $exe"
pe_is_i386 || fail "not a 32-bit PE program"
pe_is_gui || fail "not a Windows GUI program"

system='^(kernel32|user32|gdi32|comctl32|msvcrt|advapi32|shell32|ole32|comdlg32|uxtheme|key_card)\.dll$'
others=$(pe_non_system_imports "$system")
[ -z "$others" ] || fail "imports $(paste -sd ' ' <<<"$others"), not Windows system libraries"
keycard=$(pe_imports_from Key_card.dll)
[ "$keycard" = Wcard ] || fail "imports from Key_card.dll: '${keycard}' (want Wcard by name)"
echo "ok: $exe is a 32-bit GUI program importing system libraries and Key_card.dll!Wcard"
