#!/usr/bin/env bash
# The installer under Wine, as an operator and as IT run it: the wizard driven through
# its windows (wizard_driver.exe), a screenshot of each page, and silent runs. Judged by
# what the operator gets: the files in the folder against the zip's, the shortcuts,
# the entry in the installed apps, a card issued by the installed Tessarin.exe through
# our library on the virtual writer and through the stand-in playing the maker's
# library; the operator's files kept on upgrade and uninstall; bad input refused
# before anything is written.
#
# Usage: test_installer.sh INSTALLER ZIP SUITES-TREE
#   SUITES-TREE: the build tree of the Windows suites (win32 or win64), whose test
#   programs drive the installed programs. Runs in the prefix and display named by
#   WINEPREFIX and DISPLAY (tools/test.sh gives it a Wine lane of its own).
# Prints ok/FAIL per check; with INSTALLER_TOTALS set, adds "pass NAME"/"fail NAME"
# lines there. The screenshots go to $BUILD/installer-shots/.
set -uo pipefail
export LC_ALL=C.UTF-8
[ $# -eq 3 ] && [ -f "$1" ] && [ -f "$2" ] && [ -d "$3" ] || { echo "usage: $0 INSTALLER ZIP SUITES-TREE" >&2; exit 2; }
installer=$(realpath "$1") zip=$(realpath "$2") tree=$(realpath "$3")
: "${WINEPREFIX:?}" "${DISPLAY:?}"
prefix=$WINEPREFIX
source "$(dirname "$0")/../../tools/common.sh"
export WINEPREFIX=$prefix  # the lane's, not the one common.sh names

case $(basename "$tree") in
  win32) tests_loader=$WINE32_LOADER ;;
  *) tests_loader=$WINE64_LOADER ;;
esac
driver=$tree/bin/wizard_driver.exe
stand_in=$BUILD/win32/bin/Key_card.dll  # 32-bit, as the installed programs are
for f in "$driver" "$tree/bin/e2e_tests.exe" "$tree/bin/writer_e2e_tests.exe" "$stand_in"; do
  [ -f "$f" ] || { echo "test_installer: $f is not built" >&2; exit 2; }
done

failures=0 passes=0
record() {
  if [ "$1" = pass ]; then passes=$((passes + 1)); echo "ok: $2"; else failures=$((failures + 1)); echo "FAIL: $2"; fi
  [ -z "${INSTALLER_TOTALS:-}" ] || echo "$1 installer: $2" >>"$INSTALLER_TOTALS"
}
# check NAME COMMAND...: one check, passed when the command succeeds.
check() {
  local name=$1
  shift
  if "$@"; then record pass "$name"; else record fail "$name"; fi
}

tmp=$(mktemp -d)
shots=$BUILD/installer-shots
rm -rf "$shots" && mkdir -p "$shots"
readonly_dir=$tmp/readonly
cleanup() {
  mountpoint -q "$readonly_dir" && umount "$readonly_dir"
  rm -rf "$tmp"
}
trap cleanup EXIT

# Wine in this prefix: a Chinese Windows (LANG) that keeps Chinese file names (a
# locale that is installed, for the file-name charset: zh_CN.UTF-8 need not be).
# No menu entries or desktop files made for Linux from the shortcuts (winemenubuilder).
wine_env=(env -u LC_ALL LC_CTYPE=C.UTF-8 LANG=zh_CN.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d)
wine32() { "${wine_env[@]}" "$ROOT/tools/quiet-wine.sh" "$WINE32_LOADER" "$@" 2>>"$tmp/wine.err"; }
wine_tests() { "${wine_env[@]}" "$ROOT/tools/quiet-wine.sh" "$tests_loader" "$@" 2>>"$tmp/wine.err"; }
# The dialogs' font (宋体) from the font Debian has for it, as a Chinese Windows has SimSun.
wine_tests reg add 'HKCU\Software\Wine\Fonts\Replacements' /v '宋体' /d 'WenQuanYi Zen Hei' /f >/dev/null

user=$(id -un)
# The prefix's desktop is a link to the Linux home: a folder of its own instead, so
# that the desktop shortcut stays in the prefix.
windows_desktop=$WINEPREFIX/drive_c/users/$user/Desktop
[ -L "$windows_desktop" ] && rm "$windows_desktop"
mkdir -p "$windows_desktop"
default_win="C:\\users\\$user\\AppData\\Local\\Programs\\Tessarin"
default=$WINEPREFIX/drive_c/users/$user/AppData/Local/Programs/Tessarin
menu=$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/珂岱软件磁卡写卡程序
desktop=$windows_desktop/磁卡写卡程序.lnk
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessarin'

# A fresh start, should an earlier run have stopped half-way.
wine_tests reg delete "$key" /f >/dev/null 2>&1
rm -rf "$default" "$menu" "$desktop" "$WINEPREFIX"/drive_c/{tessarin-bad,tessarin-cancel,tessarin-later,"磁卡 程序"}

# The zip's files, as they are to be installed (flat, beside the programs).
unzip -q "$zip" -d "$tmp/zip"
packed=$(echo "$tmp"/zip/Tessarin-*)
declare -A from_zip=(
  [Tessarin.exe]=Tessarin.exe [TessarinSolo.exe]=TessarinSolo.exe [使用说明.txt]=使用说明.txt
  [Key_card.dll]=writers/msr605/Key_card.dll [Key_card.ini]=writers/msr605/Key_card.ini
  [find_writer.exe]=writers/msr605/find_writer.exe [writer_tool.exe]=writers/msr605/writer_tool.exe)
programs=(Tessarin.exe TessarinSolo.exe 使用说明.txt find_writer.exe writer_tool.exe)

# wizard NAME STEP...: the installer's wizard driven through STEPs (wizard_driver.cpp);
# screenshots named in the steps (shot=NAME) land in $shots as NAME.png. Sets rc.
wizard() {
  local program=$1 steps=() step
  shift
  for step; do
    case $step in
      shot=*) steps+=("shot=Z:${shots//\//\\}\\${step#shot=}.bmp") ;;
      *) steps+=("$step") ;;
    esac
  done
  wine_tests "$driver" "${steps[@]}" -- "$program" "${WIZARD_ARGS[@]}"
  rc=$?
  for step in "$shots"/*.bmp; do [ -e "$step" ] && convert "$step" "${step%.bmp}.png" && rm "$step"; done
}
installer_win="Z:${installer//\//\\}"
# silent ARGS...: the installer run silently; sets rc.
# (Through the driver: /D= goes unquoted, as the installer wants it, spaces and all.)
silent() { wine_tests "$driver" -- "$installer_win" /S "$@"; rc=$?; }
# wait_until COMMAND...: true once COMMAND holds, false after two minutes.
wait_until() {
  local _
  for _ in $(seq 1200); do "$@" && return 0; sleep 0.1; done
  return 1
}
gone() { [ ! -e "$1" ]; }
# none_of DIR NAME...: none of the files is in DIR.
none_of() {
  local dir=$1 f
  shift
  for f; do [ ! -e "$dir/$f" ] || { echo "  $f is still there"; return 1; }; done
}
# The silent uninstaller runs a copy of itself and returns at once: done when its
# entry is gone (the last thing it does) and the copy has ended.
uninstall_silently() {
  wine32 "$1/Uninstall.exe" /S "${@:2}"
  wait_until no_entry && wait_until gone "$1/Uninstall.exe"
}

# Registry: the uninstall entry's values as NAME=VALUE lines (REG_DWORD as dword:hex).
entry() {
  rm -f "$tmp/entry.reg"
  wine_tests reg export "$key" 'Z:'"${tmp//\//\\}"'\entry.reg' /y >/dev/null || return 1
  iconv -f UTF-16 -t UTF-8 "$tmp/entry.reg" | tr -d '\r' | sed -nE 's/^"([^"]+)"=(.*)$/\1=\2/p' |
    sed -E 's/="(.*)"$/=\1/; s/\\\\/\\/g; s/\\"/"/g'
}
no_entry() { ! wine_tests reg query "$key" >/dev/null 2>&1; }
entry_value() { entry | sed -n "s/^$1=//p"; }

# same_files DIR NAME...: each file of DIR is the zip's, byte for byte.
same_files() {
  local dir=$1 f status=0
  shift
  for f; do cmp -s "$dir/$f" "$packed/${from_zip[$f]}" || { echo "  $f differs from the zip's"; status=1; }; done
  return $status
}
# What an install with our library holds: the zip's files, the uninstaller, nothing else.
installed_with_ours() {
  local dir=$1
  same_files "$dir" "${programs[@]}" Key_card.dll Key_card.ini &&
    [ -s "$dir/Uninstall.exe" ] &&
    [ "$(ls "$dir" | sort)" = "$(printf '%s\n' "${!from_zip[@]}" Uninstall.exe | sort)" ] ||
    { echo "  the folder holds: $(ls "$dir" | paste -sd ' ')"; return 1; }
}
# shortcut LINK TARGET: the shortcut points at TARGET (a Windows path): its item list
# names the target's folders and file, in order (each item carries its long name in
# UTF-16; the ANSI path beside it cannot hold every name).
shortcut() {
  [ -s "$1" ] && python3 - "$1" "$2" <<'PY' || { echo "  $1 does not point at $2"; return 1; }
import sys
data = open(sys.argv[1], "rb").read()
at = 0
for part in sys.argv[2].split("\\")[1:]:
    at = data.find(part.encode("utf-16-le"), at)
    if at < 0:
        sys.exit(1)
    at += 2 * len(part)
PY
}
shortcuts() {
  local dir=$1 win=$2
  [ "$(ls "$menu" | sort)" = "$(printf '%s\n' 使用说明.lnk 卸载磁卡写卡程序.lnk 磁卡写卡程序（单卡版）.lnk \
    磁卡写卡程序（完整版）.lnk 磁卡读写机工具.lnk | sort)" ] || { echo "  the Start-menu folder holds: $(ls "$menu")"; return 1; }
  shortcut "$menu/磁卡写卡程序（完整版）.lnk" "$win\\Tessarin.exe" &&
    shortcut "$menu/磁卡写卡程序（单卡版）.lnk" "$win\\TessarinSolo.exe" &&
    shortcut "$menu/磁卡读写机工具.lnk" "$win\\writer_tool.exe" &&
    shortcut "$menu/卸载磁卡写卡程序.lnk" "$win\\Uninstall.exe" &&
    shortcut "$menu/使用说明.lnk" "$win\\使用说明.txt"
}
# The uninstall entry, field by field.
entry_fields() {
  local win=$1 dir=$2 got expected size
  got=$(entry | grep -vE '^(Library|LibraryStamp|IniStamp)=' | sort)
  size=$(du -sk "$dir" | cut -f1)
  expected=$(sort <<EOF
DisplayIcon=$win\\Tessarin.exe,0
DisplayName=珂岱软件磁卡写卡程序
DisplayVersion=$(tessarin_version)
EstimatedSize=$(entry_value EstimatedSize)
InstallLocation=$win
NoModify=dword:00000001
NoRepair=dword:00000001
Publisher=珂岱软件
QuietUninstallString="$win\\Uninstall.exe" /S
UninstallString="$win\\Uninstall.exe"
EOF
  )
  [ "$got" = "$expected" ] || { diff <(echo "$expected") <(echo "$got") | sed 's/^/  /'; return 1; }
  # The size in KB, near what the folder takes (du counts whole blocks).
  local kb=$((16#$(entry_value EstimatedSize | sed 's/dword://')))
  [ "$kb" -gt 500 ] && [ "$kb" -le "$size" ] || { echo "  EstimatedSize $kb KB, the folder $size KB"; return 1; }
}

issues_with_ours() {
  "${wine_env[@]}" TESSARIN_BIN="$1\\" bash "$ROOT/open-writer/tests/e2e/with_virtual_writer.sh" \
    "$ROOT/tools/quiet-wine.sh" "$tests_loader" "$tree/bin/writer_e2e_tests.exe" --gtest_filter=WriterDeliverable.* \
    >"$tmp/card.log" 2>&1 || { sed 's/^/  /' "$tmp/card.log"; return 1; }
}
issues_with_makers() {
  "${wine_env[@]}" TESSARIN_BIN="$1\\" "$ROOT/tools/quiet-wine.sh" "$tests_loader" "$tree/bin/e2e_tests.exe" \
    --gtest_filter=Deliverable.* >"$tmp/card.log" 2>&1 || { sed 's/^/  /' "$tmp/card.log"; return 1; }
}

snapshot() { (cd "$1" && find . -type f -printf '%p %s %T@\n' | sort && sha256sum $(find . -type f | sort)); }
same_snapshot() { [ "$(snapshot "$1")" = "$2" ]; }

WIZARD_ARGS=()
# Where 32-bit programs run only through QEMU, each start takes about 50 s: there
# the installer runs once, silently, and the uninstaller once; the wizard and the
# other cases run where 32-bit programs start natively.
if wine32_native; then
  log "The wizard, our library"
  wizard "$installer_win" 'window=欢迎使用' shot=01-welcome 'click=下一步' \
    'window=安装位置' shot=02-folder 'click=下一步' \
    'window=选择 Key_card.dll' shot=03-library 'click=本软件的' 'click=安装' \
    'window=安装完成' shot=04-finish 'click=在桌面上创建' 'click=完成'
  check "wizard with our library ends with 0 (got $rc)" [ "$rc" -eq 0 ]
else
  log "Silent install, our library (32-bit programs run here only through QEMU: one install, one uninstall)"
  silent /DESKTOP
  check "silent install with our library ends with 0 (got $rc)" [ "$rc" -eq 0 ]
fi
check "the installed files are the zip's, byte for byte, and the uninstaller" installed_with_ours "$default"
check "the Start-menu folder's five shortcuts point at the installed files" shortcuts "$default" "$default_win"
check "the desktop shortcut asked for points at Tessarin.exe" shortcut "$desktop" "$default_win\\Tessarin.exe"
check "the uninstall entry has every field" entry_fields "$default_win" "$default"
check "the installed Tessarin.exe issues a card through our library on the virtual writer (COM1)" \
  issues_with_ours "$default_win"

if ! wine32_native; then
  uninstall_silently "$default"
  check "silent uninstall: the folder, the Start-menu folder, the desktop shortcut and the entry gone" \
    eval '[ ! -e "$default" ] && [ ! -e "$menu" ] && [ ! -e "$desktop" ] && no_entry'
  echo
  echo "installer tests: $passes passed, $failures failed"
  [ "$failures" -eq 0 ]
  exit
fi

log "Upgrade over our library, the operator's files kept (the installer run twice)"
printf '; the operator was here\r\n[writer]\r\nCoercivity=LoCo\r\nLogFile=Key_card.log\r\n' >>"$default/Key_card.ini"
printf '2027-01-05 call 31,9600\r\n' >"$default/Key_card.log"
printf 'self-test report\r\n' >"$default/Key_card-selftest.txt"
touch -d '2026-01-01' "$default/Key_card.log"
operator_files=$(cd "$default" && sha256sum Key_card.ini Key_card.log Key_card-selftest.txt && stat -c '%n %Y' Key_card.log)
silent
check "silent upgrade ends with 0 (got $rc)" [ "$rc" -eq 0 ]
check "upgrade: Key_card.ini, the log and the self-test report kept byte for byte" \
  [ "$(cd "$default" && sha256sum Key_card.ini Key_card.log Key_card-selftest.txt && stat -c '%n %Y' Key_card.log)" = "$operator_files" ]
check "upgrade: programs and our library are this version's" same_files "$default" "${programs[@]}" Key_card.dll

log "The wizard, the maker's library (the stand-in) chosen over ours"
cp "$stand_in" "$tmp/maker-Key_card.dll"
wizard "$installer_win" 'window=欢迎使用' 'click=下一步' 'window=安装位置' 'click=下一步' \
  'window=选择 Key_card.dll' "type=Z:${tmp//\//\\}\\maker-Key_card.dll" shot=05-library-maker 'click=安装' \
  'window=安装完成' 'click=完成'
check "wizard with the maker's library ends with 0 (got $rc)" [ "$rc" -eq 0 ]
check "the maker's library is the Key_card.dll beside the programs" cmp -s "$default/Key_card.dll" "$stand_in"
check "the maker's library chosen: Key_card.ini kept" \
  [ "$(cd "$default" && sha256sum Key_card.ini Key_card.log Key_card-selftest.txt && stat -c '%n %Y' Key_card.log)" = "$operator_files" ]
check "the installed Tessarin.exe issues a card through the maker's library" issues_with_makers "$default_win"

log "Upgrade over the maker's library"
silent
check "silent upgrade over the maker's library ends with 0 (got $rc)" [ "$rc" -eq 0 ]
check "silent upgrade keeps the maker's Key_card.dll and the edited Key_card.ini" \
  eval 'cmp -s "$default/Key_card.dll" "$stand_in" && [ "$(cd "$default" && sha256sum Key_card.ini Key_card.log Key_card-selftest.txt && stat -c "%n %Y" Key_card.log)" = "$operator_files" ]'
wizard "$installer_win" 'window=欢迎使用' 'click=下一步' 'window=安装位置' 'click=下一步' \
  'window=已有一个不是本软件的' shot=06-library-upgrade 'click=安装' 'window=安装完成' 'click=完成'
check "the wizard's upgrade offers to keep the maker's library, and keeps it (rc $rc)" \
  eval '[ "$rc" -eq 0 ] && cmp -s "$default/Key_card.dll" "$stand_in"'
silent /LIBRARY=ours
check "upgrade with our library chosen: ours replaces the maker's, Key_card.ini kept (rc $rc)" \
  eval '[ "$rc" -eq 0 ] && same_files "$default" Key_card.dll && [ "$(cd "$default" && sha256sum Key_card.ini Key_card.log Key_card-selftest.txt && stat -c "%n %Y" Key_card.log)" = "$operator_files" ]'

log "A program running during an upgrade"
"${wine_env[@]}" "$WINE32_LOADER" "$default/Tessarin.exe" 2>>"$tmp/wine.err" &
running=$!
wine_tests "$driver" 'shown=Tessarin' --
before=$(snapshot "$default")
silent
check "silent upgrade while Tessarin.exe runs: exit code 5, the folder untouched (got $rc)" \
  eval '[ "$rc" -eq 5 ] && same_snapshot "$default" "$before"'
# The operator reads the box, closes the program and retries.
wizard "$installer_win" 'window=欢迎使用' 'click=下一步' 'window=安装位置' 'click=下一步' \
  'window=以下程序正在运行' shot=07-running 'close=Tessarin' 'click=Retry' \
  'window=选择 Key_card.dll' 'click=安装' 'window=安装完成' 'click=完成'
wait "$running" 2>/dev/null
check "the wizard names the running Tessarin.exe, and installs once it is closed (rc $rc)" \
  eval '[ "$rc" -eq 0 ] && same_files "$default" "${programs[@]}"'

log "Bad input"
mkdir -p "$readonly_dir"
mount -t tmpfs -o ro,size=16m tessarin-readonly "$readonly_dir" 2>/dev/null || chmod a-w "$readonly_dir"
readonly_win="Z:${readonly_dir//\//\\}"
silent "/D=$readonly_win"
check "silent install into a folder that cannot be written: exit code 4, nothing written (got $rc)" \
  eval '[ "$rc" -eq 4 ] && [ -z "$(ls -A "$readonly_dir")" ]'
wizard "$installer_win" 'window=欢迎使用' 'click=下一步' 'window=安装位置' "type=$readonly_win" 'click=下一步' \
  'window=不能写入这个文件夹' shot=08-unwritable 'click=OK' 'gone=不能写入这个文件夹' 'window=安装位置' 'click=取消' \
  'window=确定要退出' 'click=Yes'
check "the wizard refuses a folder that cannot be written, with a clear word (rc $rc)" \
  eval '[ "$rc" -ne 0 ] && [ -z "$(ls -A "$readonly_dir")" ]'
wizard "$installer_win" 'window=欢迎使用' 'click=下一步' 'window=安装位置' 'type=C:\tessarin-cancel' 'click=下一步' \
  'window=选择 Key_card.dll' 'click=取消' 'window=确定要退出' 'click=Yes'
check "the wizard cancelled after the folder page: exit code 1, no folder left (got $rc)" \
  eval '[ "$rc" -eq 1 ] && [ ! -e "$WINEPREFIX/drive_c/tessarin-cancel" ]'
bad=$WINEPREFIX/drive_c/tessarin-bad
silent /FOO '/D=C:\tessarin-bad'
check "silent install with a switch not understood: exit code 3, nothing written (got $rc)" \
  eval '[ "$rc" -eq 3 ] && [ ! -e "$bad" ]'
silent '/LIBRARY=C:\missing\Key_card.dll' '/D=C:\tessarin-bad'
check "silent install with a maker's library that is not there: exit code 6, nothing written (got $rc)" \
  eval '[ "$rc" -eq 6 ] && [ ! -e "$bad" ]'

log "Uninstall, through its wizard: the operator's files kept"
WIZARD_ARGS=()
wizard "$default_win\\Uninstall.exe" 'window=卸载' shot=09-uninstall-confirm 'click=下一步' \
  'window=勾选第二项' 'window=要卸载的组件' 'window=选择组件' shot=10-uninstall-components 'click=卸载' 'window=完成' shot=11-uninstall-finish 'click=完成'
check "uninstall wizard: the programs, the library and the uninstaller gone" \
  none_of "$default" "${programs[@]}" Key_card.dll Uninstall.exe
check "uninstall wizard: Key_card.ini, the log and the report kept" \
  [ "$(cd "$default" 2>/dev/null && sha256sum Key_card.ini Key_card.log Key_card-selftest.txt && stat -c '%n %Y' Key_card.log)" = "$operator_files" ]
check "uninstall wizard: no Start-menu folder, no desktop shortcut, no entry" \
  eval '[ ! -e "$menu" ] && [ ! -e "$desktop" ] && no_entry'

log "Silent install into a folder with spaces and Chinese characters, silent uninstalls"
odd_win='C:\磁卡 程序\Tessarin 1'
odd=$WINEPREFIX/drive_c/磁卡\ 程序/Tessarin\ 1
silent "/D=$odd_win"
check "silent install into \"$odd_win\" (rc $rc)" eval '[ "$rc" -eq 0 ] && installed_with_ours "$odd"'
check "its shortcuts and entry" eval 'shortcuts "$odd" "$odd_win" && entry_fields "$odd_win" "$odd"'
check "the installed Tessarin.exe there issues a card" issues_with_ours "$odd_win"
uninstall_silently "$odd"
check "silent uninstall: the folder, the Start-menu folder and the entry gone" \
  eval '[ ! -e "$odd" ] && [ ! -e "$menu" ] && no_entry'
log "The wizard, \"I will copy Key_card.dll myself\""
later_win='C:\tessarin-later'
later=$WINEPREFIX/drive_c/tessarin-later
wizard "$installer_win" 'window=欢迎使用' 'click=下一步' 'window=安装位置' "type=$later_win" 'click=下一步' \
  'window=选择 Key_card.dll' 'click=我自己复制' 'click=安装' 'window=还没有 Key_card.dll' shot=12-finish-later 'click=完成'
check "\"I will copy it myself\": the programs installed, no Key_card.dll nor Key_card.ini, the finish page warns (rc $rc)" \
  eval '[ "$rc" -eq 0 ] && same_files "$later" "${programs[@]}" && none_of "$later" Key_card.dll Key_card.ini'
uninstall_silently "$later"
check "its silent uninstall leaves nothing" eval '[ ! -e "$later" ] && no_entry'

log "Silent uninstall asked to remove the operator's files"
silent
printf 'edited\r\n' >>"$default/Key_card.ini"
uninstall_silently "$default" /PURGE
check "silent uninstall asked to remove the operator's files too: nothing left" \
  eval '[ ! -e "$default" ] && [ ! -e "$menu" ] && no_entry'

echo
echo "installer tests: $passes passed, $failures failed (screenshots in $shots)"
[ "$failures" -eq 0 ]
