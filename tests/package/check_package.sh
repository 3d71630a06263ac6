#!/usr/bin/env bash
# Checks the release archive the operators get: exactly the two 32-bit GUI
# programs, the Chinese guide, our 32-bit card-writer library with its sample
# configuration, the operator's port finder and writer tool in writers/msr605/ (never
# beside the programs) and their checksums
# under one top folder, the programs' version resources, and what the guide says;
# and the installer beside it (Tessarin-<version>-win32.exe): a 32-bit Windows
# program with the package's version that holds the zip's files.
# Usage: check_package.sh dist/Tessarin-<version>-win32.zip
set -uo pipefail
export LC_ALL=C.UTF-8
[ $# -eq 1 ] && [ -f "$1" ] || { echo "usage: $0 ARCHIVE.zip (exactly one)" >&2; exit 2; }
archive=$1
source "$(dirname "$0")/../../tools/common.sh"
source "$(dirname "$0")/../pe_headers.sh"
version=$(tessarin_version)
solo_version=$(cmake_setting TESSARIN_SOLO_VERSION)
product_text=$(cmake_setting TESSARIN_PRODUCT_VERSION)
[ -n "$version" ] && [ -n "$solo_version" ] && [ -n "$product_text" ] ||
  { echo "no versions in $ROOT/CMakeLists.txt" >&2; exit 2; }
top=Tessarin-$version
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

library=writers/msr605
binaries=() budgets=()
while read -r _ _ _ file budget; do binaries+=("$file") budgets+=("$budget"); done < <(shipped_binaries)
packed=("${binaries[@]}" 使用说明.txt "$library/Key_card.ini")

# Contents: those files and the checksums under the top folder, nothing else.
expected=$(printf "$top/%s\n" "${packed[@]}" SHA256SUMS.txt | sort)
listing=$(unzip -Z1 "$archive" | sort)
if [ "$listing" = "$expected" ]; then ok "archive holds exactly the expected files under $top/"
else fail "archive contents differ from the expected files:"; diff <(echo "$expected") <(echo "$listing"); fi
# Beside the programs, a Key_card.dll would replace the writer maker's own.
if grep -qix "$top/key_card.dll" <<<"$listing"; then fail "Key_card.dll lies beside the programs"
else ok "no Key_card.dll beside the programs"; fi

# Without the UTF-8 mark (flag bit 11) Explorer on a Chinese Windows reads the
# guide's name as GBK and shows it garbled.
python3 - "$archive" "$top/使用说明.txt" <<'PY' || fail "the guide's name is not marked as UTF-8 in the archive"
import sys, zipfile
entries = zipfile.ZipFile(sys.argv[1]).infolist()
sys.exit(0 if any(i.filename == sys.argv[2] and i.flag_bits & 0x800 for i in entries) else 1)
PY

unzip -q "$archive" -d "$tmp" || { fail "unzip failed"; exit 1; }
dir=$tmp/$top
for f in "${packed[@]}" SHA256SUMS.txt; do
  [ -s "$dir/$f" ] || fail "$f missing or empty after unzipping"
done

# Each binary within its size budget (KB = 1024 B, stripped as packed): a guard
# against bloat.
before=$failures
for i in "${!binaries[@]}"; do
  size=$(stat -c %s "$dir/${binaries[i]}" 2>/dev/null) || continue
  [ "$size" -le $((budgets[i] * 1024)) ] ||
    fail "${binaries[i]} is $size B, over its budget of ${budgets[i]} KB ($((budgets[i] * 1024)) B)"
done
[ $failures -eq $before ] && ok "every binary within its size budget (tools/package/binaries.txt)"

# Checksums: they cover every other file, and they match.
sums_names=$(sed -E 's/^[0-9a-f]{64}  //' "$dir/SHA256SUMS.txt" | sort)
[ "$sums_names" = "$(printf '%s\n' "${packed[@]}" | sort)" ] ||
  fail "SHA256SUMS.txt does not list exactly the packed files"
if (cd "$dir" && sha256sum --strict -c SHA256SUMS.txt); then ok "SHA256SUMS.txt verifies"
else fail "SHA256SUMS.txt does not verify"; fi

# utf16 TEXT: a byte pattern for TEXT as UTF-16LE (ASCII only).
utf16() {
  local s=$1 i c out=
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    [[ $c == [A-Za-z0-9] ]] || c="\\$c"
    out+="$c\\x00"
  done
  printf '%s' "$out"
}
# le32 N: a byte pattern for the 32-bit little-endian number N.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# has_bytes FILE PATTERN: whether the PCRE byte pattern occurs in FILE.
has_bytes() { LC_ALL=C grep -aqP "(?s)$2" "$1"; }

check_program() {
  local exe=$dir/$1.exe fv=$2 before=$failures
  pe_read "$objdump" "$exe" || { fail "$1.exe: objdump cannot read it"; return; }
  pe_is_i386 || fail "$1.exe is not a 32-bit PE32 image"
  pe_is_gui || fail "$1.exe is not a GUI program"
  pe_imported_dlls | grep -qx Key_card.dll || fail "$1.exe does not import Key_card.dll"

  # The fixed part: signature, structure version, then file and product versions.
  local a b c d
  IFS=. read -r a b c d <<<"$fv"
  local ms=$(le32 $((a << 16 | b))) ls=$(le32 $((c << 16 | d)))
  has_bytes "$exe" "\\xbd\\x04\\xef\\xfe\\x00\\x00\\x01\\x00$ms$ls$ms$ls" ||
    fail "$1.exe: fixed file/product version is not $fv"
  # The text fields: key, terminator, padding to 32 bits, value, terminator.
  has_bytes "$exe" "$(utf16 FileVersion)\\x00\\x00(\\x00\\x00)?$(utf16 "$fv")\\x00\\x00" ||
    fail "$1.exe: FileVersion text is not $fv"
  has_bytes "$exe" "$(utf16 ProductVersion)\\x00\\x00(\\x00\\x00)?$(utf16 "$product_text")\\x00\\x00" ||
    fail "$1.exe: ProductVersion text is not $product_text"
  [ $failures -eq $before ] && ok "$1.exe: PE32 GUI program, imports Key_card.dll, version $fv"
}
check_program Tessarin "$version"
check_program TessarinSolo "$solo_version"

# The library: a 32-bit DLL exporting Wcard by its plain name, as the programs
# import it; its sample configuration in CRLF lines with the keys the guide explains.
lib=$dir/$library/Key_card.dll
before=$failures
pe_read "$objdump" "$lib" || fail "$library/Key_card.dll: objdump cannot read it"
pe_is_i386 || fail "$library/Key_card.dll is not a 32-bit image"
pe_is_dll || fail "$library/Key_card.dll is not a DLL"
[ "$(pe_exports)" = Wcard ] || fail "$library/Key_card.dll does not export exactly Wcard by its plain name"
ini=$dir/$library/Key_card.ini
[ "$(grep -c $'\r$' "$ini")" -eq "$(wc -l <"$ini")" ] || fail "$library/Key_card.ini lines do not all end in CRLF"
# The keys are the library's table's, one row a line with the key first.
keys=$(sed -nE 's/^ *\{"([A-Za-z]+)", .*/\1/p' "$ROOT/open-writer/core/WriterSettings.h")
[ -n "$keys" ] || fail "no keys read from open-writer/core/WriterSettings.h"
grep -q '^\[writer\]' "$ini" || fail "$library/Key_card.ini lacks [writer]"
for key in $keys; do
  grep -qE "^$key=" "$ini" || fail "$library/Key_card.ini lacks $key="
  grep -qF -- "$key=" "$dir/使用说明.txt" || fail "the guide does not mention $key="
done
[ $failures -eq $before ] && ok "$library: 32-bit DLL exporting Wcard, sample configuration with its keys"

# The port finder: a 32-bit console program that needs no DLL of ours or of MinGW.
finder=$dir/$library/find_writer.exe
before=$failures
headers=$($objdump -p "$finder" 2>&1) || fail "$library/find_writer.exe: objdump cannot read it"
grep -q 'file format pei-i386' <<<"$headers" || fail "$library/find_writer.exe is not a 32-bit image"
grep -qE '^Subsystem[[:space:]]+0+3[[:space:]]+\(Windows CUI\)' <<<"$headers" || fail "$library/find_writer.exe is not a console program"
grep -iE 'DLL Name: (lib|key_card)' <<<"$headers" && fail "$library/find_writer.exe needs a DLL that is not the system's"
[ $failures -eq $before ] && ok "$library/find_writer.exe: 32-bit console program, system DLLs only"

# The writer tool: a 32-bit window program on the system's DLLs alone (the list
# view is comctl32's, the MSR605X is found through hid and setupapi); the library
# it shares its core with is linked in, never imported.
tool=$library/writer_tool.exe
before=$failures
if pe_read "$objdump" "$dir/$tool"; then
  pe_is_i386 || fail "$tool is not a 32-bit PE32 image"
  pe_is_gui || fail "$tool is not a GUI program"
  others=$(pe_non_system_imports '^(kernel32|user32|gdi32|comctl32|advapi32|msvcrt|hid|setupapi|shell32|ole32|uxtheme)\.dll$')
  [ -z "$others" ] || fail "$tool imports $(paste -sd ' ' <<<"$others"), not Windows system libraries"
else
  fail "$tool: objdump cannot read it"
fi
[ $failures -eq $before ] && ok "$tool: 32-bit GUI program, system DLLs only"

# The guide: UTF-8 with a BOM and CRLF lines, so Notepad shows it right.
guide=$dir/使用说明.txt
[ "$(head -c3 "$guide" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "guide does not start with a UTF-8 BOM"
iconv -f UTF-8 -t UTF-8 "$guide" >/dev/null 2>&1 || fail "guide is not valid UTF-8"
lines=$(wc -l <"$guide")
crlf=$(grep -c $'\r$' "$guide")
[ "$lines" -gt 0 ] && [ "$crlf" -eq "$lines" ] && [ -z "$(tail -c1 "$guide" | tr -d '\n')" ] ||
  fail "guide lines do not all end in CRLF ($crlf of $lines)"
missing=0
for msg in "恭喜，发卡成功！" "错误，所选串行口打不开！" \
  "错误，与磁卡读写机通信失败(磁卡机没有与主机连接或连接不正确)！" "错误，串口设置错误！" \
  "错误，写卡错误！" "用户 ESC 退出当前操作！" "其它错误！" "请输入卡号!"; do
  grep -qF -- "$msg" "$guide" || { fail "guide lacks the message $msg"; missing=1; }
done
[ $missing -eq 0 ] && ok "guide holds every result message and the empty card number prompt"
# Our library: which writers, where it is, the card stock, the port and how to find
# it, and the diagnostic log.
missing=0
for term in MSR206 MSR605 MSR605X 'writers\msr605' Key_card.ini Coercivity=HiCo Coercivity=LoCo Coercivity=Keep \
  Port=COM Port=USB find_writer.exe 设备管理器 SwipeTimeout= LogFile=; do
  grep -qF -- "$term" "$guide" || { fail "guide does not mention $term"; missing=1; }
done
[ $missing -eq 0 ] && ok "guide explains the writers served, the library's folder, the card stock, the port and the log"
# What each text of our library's prompt means, the notice, and the keys that govern them.
missing=0
for term in "请刷卡……（按 ESC 键取消）" "写卡失败，请再刷一次卡……" "结果未确认，请再刷卡核对……" \
  "（按 ESC 键放弃）" "写卡结果未知" \
  Verify=Doubt Verify=Always Verify=Never Retries=; do
  grep -qF -- "$term" "$guide" || { fail "guide does not mention $term"; missing=1; }
done
[ $missing -eq 0 ] && ok "guide explains the prompt's texts, the notice, Verify= and Retries="
# The writer tool: where it is, its three functions, the report for support, the key
# it may offer, and the notice's way to check a card with it.
missing=0
for term in writer_tool.exe 磁卡读写机工具 查找读写机 核对卡片 读写机自检 Key_card-selftest.txt BlankTrackStatus=; do
  grep -qF -- "$term" "$guide" || { fail "guide does not mention $term"; missing=1; }
done
grep -A6 -F "“写卡结果未知”提示框：" "$guide" | grep -qF "“核对卡片”读这张卡" ||
  { fail "the guide's notice paragraph does not point to the tool for reading the card"; missing=1; }
[ $missing -eq 0 ] && ok "guide explains the writer tool's functions, its report and key, and the notice points to it"

# The installer: a 32-bit GUI program, the package's version in its version resource,
# and exactly the zip's files (byte for byte) besides its own (the uninstaller, made
# when installing, and the wizard's pages).
setup_exe=${archive%.zip}.exe
before=$failures
if pe_read "$objdump" "$setup_exe"; then
  pe_is_i386 || fail "the installer is not a 32-bit PE32 image"
  pe_is_gui || fail "the installer is not a GUI program"
  IFS=. read -r a b c d <<<"$version"
  # (NSIS leaves the structure version 0.)
  has_bytes "$setup_exe" "\\xbd\\x04\\xef\\xfe....$(le32 $((a << 16 | b)))$(le32 $((c << 16 | d)))" ||
    fail "the installer's fixed file version is not $version"
  for field in FileVersion ProductVersion; do
    has_bytes "$setup_exe" "$(utf16 $field)\\x00\\x00(\\x00\\x00)?$(utf16 "$version")\\x00\\x00" ||
      fail "the installer's $field text is not $version"
  done
  listing=$(7z l -ba -slt "$setup_exe" | sed -n 's/^Path = //p' | grep -v '^\$PLUGINSDIR/' | sort)
  expected=$(printf '%s\n' "${packed[@]##*/}" Uninstall.exe | sort)
  if [ "$listing" = "$expected" ]; then
    mkdir "$tmp/setup" && 7z x -bso0 -bsp0 -o"$tmp/setup" "$setup_exe" >/dev/null || fail "7z cannot unpack the installer"
    for f in "${packed[@]}"; do
      cmp -s "$tmp/setup/${f##*/}" "$dir/$f" || fail "the installer's ${f##*/} is not the zip's $f"
    done
  else
    fail "the installer holds other files than the zip's:"
    diff <(echo "$expected") <(echo "$listing")
  fi
else
  fail "$(basename "$setup_exe"): objdump cannot read it"
fi
[ $failures -eq $before ] && ok "$(basename "$setup_exe"): 32-bit GUI installer, version $version, the zip's files byte for byte"

echo
if [ $failures -eq 0 ]; then echo "package check: all passed"; else echo "package check: $failures failed"; fi
[ $failures -eq 0 ]
