#!/usr/bin/env bash
# Builds the release of both 32-bit programs and packs it for the operators:
# dist/Tessarin-<version>-win32.zip with the two programs, the Chinese guide, our
# card-writer library for the MSR206/MSR605 family with its sample configuration,
# the operator's port finder and writer tool in writers/msr605/, and their
# checksums. The library is never put beside the programs: an operator with the
# writer maker's Key_card.dll keeps using that. Beside the zip, the installer
# (installer/Tessarin.nsi) of the same files, dist/Tessarin-<version>-win32.exe,
# which puts the library of the operator's choice beside the programs.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bash "$ROOT/tools/setup.sh"

version=$(tessarin_version)
[ -n "$version" ] || { echo "package: no project VERSION in CMakeLists.txt" >&2; exit 1; }
name=Tessarin-$version

# A tree of its own, so the test tree's options (emulator, driver) stay as they are.
log "Release build (i686)"
deliverables_build release -DTESSARIN_TESTS=OFF

# The last commit's time stands for the build time (strip stamps it into the
# programs' headers, and the archive's entries carry it).
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct)}

log "Packing $name"
stage=$BUILD/package
rm -rf "$stage"
mkdir -p "$stage/$name" "$ROOT/dist"
library=writers/msr605
mkdir -p "$stage/$name/$library"
binaries=()
while read -r _ _ built packed _; do
  mkdir -p "$(dirname "$stage/$name/$packed")"
  i686-w64-mingw32-strip --strip-all -o "$stage/$name/$packed" "$BUILD/release/$built"
  binaries+=("$packed")
done < <(shipped_binaries)
# UTF-8 with a BOM and CRLF: Notepad then shows it right on any Windows, the
# Chinese ones included, while the source stays plain UTF-8 in git. The sample
# configuration gets CRLF too, for the same Notepad.
{ printf '\xef\xbb\xbf'; sed 's/$/\r/' "$ROOT/tools/package/使用说明.txt"; } >"$stage/$name/使用说明.txt"
sed 's/\r*$/\r/' "$ROOT/open-writer/Key_card.ini" >"$stage/$name/$library/Key_card.ini"
files=("${binaries[@]}" 使用说明.txt "$library/Key_card.ini")
(cd "$stage/$name" && sha256sum "${files[@]}" >SHA256SUMS.txt)

zipfile=$ROOT/dist/$name-win32.zip
rm -f "$ROOT"/dist/Tessarin-*-win32.zip "$ROOT"/dist/Tessarin-*-win32.exe
# Info-ZIP's zip leaves the guide's Chinese name unmarked, so Explorer would read
# it as GBK and garble it; Python's zipfile marks it as UTF-8 (flag bit 11), which
# Explorer, 7-Zip and WinRAR honour. Fixed order, modes and times, no extra
# fields: the same commit gives the same archive.
python3 - "$stage" "$name" "$zipfile" "$SOURCE_DATE_EPOCH" "${files[@]}" SHA256SUMS.txt <<'PY'
import sys, time, zipfile
stage, name, out, epoch, files = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5:]
stamp = time.gmtime(max(epoch, 315532800))[:6]  # zip times start in 1980
with zipfile.ZipFile(out, "w") as z:
    for f in files:
        info = zipfile.ZipInfo(f"{name}/{f}", stamp)
        info.external_attr = 0o100644 << 16
        info.create_system = 3
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(f"{stage}/{name}/{f}", "rb") as src:
            z.writestr(info, src.read(), compresslevel=9)
PY
echo "package: $zipfile"
unzip -l "$zipfile"

# The installer stores each file's time: the packed files get the commit's, so that
# the same commit gives the same installer. (Not "setup" in its name: Windows
# guesses from such names that a program needs administrator rights.)
installer=$ROOT/dist/$name-win32.exe
touch -d "@$SOURCE_DATE_EPOCH" "${files[@]/#/$stage/$name/}"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage/$name" -DICON="$ROOT/programs/Tessarin.ico" \
  -DOUTFILE="$installer" "$ROOT/installer/Tessarin.nsi"
echo "package: $installer ($(stat -c %s "$installer") bytes)"
