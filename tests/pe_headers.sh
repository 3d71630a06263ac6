# What the checks of the deliverables read from a Windows program's or library's
# headers (objdump -p): tests/e2e/check_imports.sh, open-writer/tests/win/check_library.sh
# and tests/package/check_package.sh. Source it, then: pe_read OBJDUMP FILE (false
# if objdump cannot read it), and ask the questions below about that file.
pe_read() { PE_HEADERS=$("$1" -p "$2" 2>&1); }

# A 32-bit (PE32, i386) image.
pe_is_i386() {
  grep -q 'file format pei-i386' <<<"$PE_HEADERS" && grep -qE '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' <<<"$PE_HEADERS"
}
pe_is_gui() { grep -qE '^Subsystem[[:space:]]+0*2[[:space:]]' <<<"$PE_HEADERS"; }
pe_is_dll() { sed -n '/^Characteristics/,/^$/p' <<<"$PE_HEADERS" | grep -Eq '^[[:space:]]+DLL$'; }

# The imported libraries, one a line.
pe_imported_dlls() { sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$PE_HEADERS"; }

# pe_non_system_imports REGEX: the imported libraries whose lower-case name does not
# match REGEX (the system libraries allowed), one a line.
pe_non_system_imports() {
  local dll
  while read -r dll; do
    [ -n "$dll" ] && ! [[ ${dll,,} =~ $1 ]] && echo "$dll"
  done < <(pe_imported_dlls)
  return 0
}

# pe_imports_from DLL: the functions imported by name from DLL, one a line. Its
# member lines ("vma  hint  name") run from the header line to the next blank line.
pe_imports_from() {
  awk -v dll="$1" '$0 ~ "DLL Name: " dll "$" {on=1; next} on && /^[[:space:]]*$/{exit}
                   on && NF==3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ {print $3}' <<<"$PE_HEADERS"
}

# The exported names, one a line: the "[ordinal] name" lines after their heading.
pe_exports() {
  awk '/\[Ordinal\/Name Pointer\] Table/{on=1; next} on && /^[[:space:]]*$/{exit} on {print $NF}' <<<"$PE_HEADERS"
}
