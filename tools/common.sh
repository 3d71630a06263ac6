# Shared by the tools: paths, the build trees, the X display and the Wine prefix.
# Source it; it sets ROOT, BUILD and the Wine environment.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TESSARIN_BUILD:-$ROOT/build}
JOBS=$(nproc)

export WINEPREFIX=$BUILD/wineprefix
export WINEDEBUG=-all
# The Wine loaders, run through tools/quiet-wine.sh (no wineserver dump in the output).
WINE64_LOADER=/usr/lib/wine/wine64
WINE32_LOADER=/usr/lib/wine/wine
WINE64="$ROOT/tools/quiet-wine.sh $WINE64_LOADER"
WINE32="$ROOT/tools/quiet-wine.sh $WINE32_LOADER"

# Runs a command with Wine set to a Chinese system: ANSI code page 936, as on the
# operators' PCs (the Linux locale itself need not be installed).
chinese() { env LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8 "$@"; }

log() { printf '\n== %s\n' "$*"; }

# Where the time goes: timed LABEL COMMAND... runs COMMAND and, where TIMES names a
# file, adds the line "START SECONDS LABEL" to it (START counted from TIMES_START,
# an EPOCHREALTIME): the phases of tools/test.sh's time table.
timed() {
  local label=$1 start=${EPOCHREALTIME/./} status=0
  shift
  "$@" || status=$?
  if [ -n "${TIMES:-}" ]; then
    local end=${EPOCHREALTIME/./}
    printf '%d.%03d %d.%03d %s\n' $(((start - TIMES_START) / 1000000)) $(((start - TIMES_START) / 1000 % 1000)) \
      $(((end - start) / 1000000)) $(((end - start) / 1000 % 1000)) "$label" >>"$TIMES"
  fi
  return $status
}

# configure_and_build NAME [cmake options...]; BUILD_ONLY=REGEX builds only the
# targets whose names match.
configure_and_build() {
  local name=$1 targets=()
  shift
  mkdir -p "$BUILD"
  timed "configure $name" cmake -S "$ROOT" -B "$BUILD/$name" -DCMAKE_BUILD_TYPE=Release "$@" \
    >"$BUILD/$name.configure.log" 2>&1 || { cat "$BUILD/$name.configure.log"; return 1; }
  if [ -n "${BUILD_ONLY:-}" ]; then
    targets=(--target $(cmake --build "$BUILD/$name" --target help | sed -n 's/^\.\.\. //p' | grep -E "$BUILD_ONLY"))
  fi
  # Shows only the errors and warnings; a failed build fails the caller.
  local status=0
  timed "build $name" cmake --build "$BUILD/$name" -j "$JOBS" "${targets[@]}" >"$BUILD/$name.build.log" 2>&1 ||
    status=$?
  grep -E 'error|warning:|Error' "$BUILD/$name.build.log" || true
  return $status
}

# The binaries we ship, from their one list: one line each,
# "TARGET KIND BUILT PACKED BUDGET_KB" (tools/package/binaries.txt says what each is).
shipped_binaries() { grep -Ev '^(#|$)' "$ROOT/tools/package/binaries.txt"; }

# The versions, read from their one source, the top CMakeLists.txt:
# tessarin_version, or cmake_setting TESSARIN_SOLO_VERSION / TESSARIN_PRODUCT_VERSION.
tessarin_version() { sed -nE 's/^project\(Tessarin VERSION ([0-9.]+).*/\1/p' "$ROOT/CMakeLists.txt"; }
cmake_setting() { sed -nE "s/^set\($1 ([^ )]+)\)/\1/p" "$ROOT/CMakeLists.txt"; }

# windows_build NAME ARCH [cmake options...]: a build tree for Windows (i686 or x86_64).
windows_build() {
  local name=$1 arch=$2; shift 2
  configure_and_build "$name" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw.cmake" -DMINGW_ARCH="$arch" "$@"
}

# Commands run when the tool ends, latest first: on_exit COMMAND.
EXIT_COMMANDS=()
on_exit() {
  EXIT_COMMANDS=("$*" "${EXIT_COMMANDS[@]}")
  trap 'for c in "${EXIT_COMMANDS[@]}"; do eval "$c"; done' EXIT
}

# start_xvfb: a virtual X display, on a number Xvfb finds free; sets XVFB_DISPLAY
# and XVFB_PID once it takes connections. The caller stops it.
start_xvfb() {
  local number
  number=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 300); do [ -s "$number" ] && break; sleep 0.1; done
  XVFB_DISPLAY=:$(head -1 "$number")
  rm -f "$number"
  [ "$XVFB_DISPLAY" != : ] || { echo "Xvfb did not start" >&2; return 1; }
}

# A display for Wine's windows: the caller's, or a virtual one.
ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return; fi
  start_xvfb || return 1
  export DISPLAY=$XVFB_DISPLAY
  # Wine's programs first: an X server gone before them has them print that their connection broke.
  on_exit "wineserver -k >/dev/null 2>&1 || true; kill $XVFB_PID 2>/dev/null"
  echo "No display: running under a virtual X display ($DISPLAY)."
}

# The Wine prefix, made once per build tree, with its desktop and the tests' serial
# port. Made by the 64-bit loader: the wineboot command takes Wine's 32-bit one,
# which runs only through QEMU here (seven minutes instead of two or three).
ensure_prefix() {
  if [ ! -f "$WINEPREFIX/.tessarin-ready" ]; then
    mkdir -p "$BUILD"
    chinese $WINE64 wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    touch "$WINEPREFIX/.tessarin-ready"
  fi
  use_virtual_desktop
  map_test_port
}

# The prefix's programs run in Wine's own desktop window. Xvfb has no window
# manager, and without one Wine waits two seconds for it whenever a framed window
# goes (winex11's wait_for_withdrawn_state times out): every card whose swipe
# prompt was shown would take two seconds more. Checked on every run, not only
# when the prefix is made, so that a prefix made by hand gets it too.
use_virtual_desktop() {
  grep -qsF '"Desktop"="Default"' "$WINEPREFIX/user.reg" && grep -qsF '"Default"="1280x1024"' "$WINEPREFIX/user.reg" &&
    return
  $WINE64 reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  $WINE64 reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null 2>&1
  wineserver -w
}

# The tests' serial port: COM1 is a stable link in the prefix that the virtual card
# writer points at its pseudo-terminal (open-writer/tests/e2e/with_virtual_writer.sh
# reads it from here). Wine makes its own COM1 device link, dosdevices/com1, from
# this value when the wineserver starts, but only once its device services run: a
# program started at once (the first test in a fresh Wine lane, whose copied link
# still points where the test prefix's did) could open the old COM1 and find no
# port. So the link is made here too, as Wine makes it.
map_test_port() {
  local link=$WINEPREFIX/tessarin-com1
  mkdir -p "$WINEPREFIX/dosdevices" && ln -sfn "$link" "$WINEPREFIX/dosdevices/com1"
  grep -qsF "\"COM1\"=\"$link\"" "$WINEPREFIX/system.reg" && return
  $WINE64 reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$link" /f >/dev/null 2>&1
  wineserver -w
}

# Wine lanes, for Windows tests run side by side: every Windows test asks ctest for
# one (tessarin_windows_test in cmake/WindowsTest.cmake) and runs in it
# (tools/wine-lane.sh). Lane ID is a copy of the test prefix, $TESSARIN_LANES/ID/prefix,
# whose COM1 is a link of its own, so each virtual writer has its own port; and an X
# display of its own, so programs driven through their windows do not take each
# other's focus and clicks. $TESSARIN_LANES/ID/env names both.
export TESSARIN_LANES=$BUILD/lanes
# The lanes, by their IDs: the Windows suites run side by side in SUITE_LANES; where
# they run on x86_64, the 32-bit deliverables' checks run beside them in
# DELIVERABLE_LANES.
SUITE_LANES="l0 l1 l2" DELIVERABLE_LANES=l3
# lane_displays ID...: each lane's display, stopped when the tool ends (with the
# lane's wineserver, should one still run).
lane_displays() {
  local id
  for id; do
    mkdir -p "$TESSARIN_LANES/$id"
    start_xvfb || return 1
    on_exit "kill $XVFB_PID 2>/dev/null"
    on_exit "WINEPREFIX='$TESSARIN_LANES/$id/prefix' wineserver -k >/dev/null 2>&1 || true"
    echo "$XVFB_DISPLAY" >"$TESSARIN_LANES/$id/display"
  done
}
# lane_prefixes ID...: after ensure_prefix and lane_displays, each lane's copy of
# the prefix, which then takes tests. The system's libraries (1.2 GB, written only
# when Wine updates the prefix) are hard links to the prefix's; the rest is copied.
lane_prefixes() {
  local id lane libraries=(system32 syswow64 winsxs) status=0 copies=() copy
  for id; do
    lane=$TESSARIN_LANES/$id
    rm -rf "$lane/prefix" "$lane/env"
    mkdir -p "$lane/prefix" &&
      tar -C "$WINEPREFIX" "${libraries[@]/#/--exclude=./drive_c/windows/}" -cf - . | tar -C "$lane/prefix" -xf - &&
      for dir in "${libraries[@]}"; do cp -al "$WINEPREFIX/drive_c/windows/$dir" "$lane/prefix/drive_c/windows/"; done &&
      (WINEPREFIX=$lane/prefix map_test_port) &
    copies+=($!)
  done
  for copy in "${copies[@]}"; do wait "$copy" || status=1; done
  for id; do
    lane=$TESSARIN_LANES/$id
    grep -qsF "\"COM1\"=\"$lane/prefix/tessarin-com1\"" "$lane/prefix/system.reg" || { echo "lane $id: no COM1 of its own"; status=1; }
    echo "WINEPREFIX='$lane/prefix' DISPLAY='$(cat "$lane/display")'; export WINEPREFIX DISPLAY" >"$lane/env"
  done
  return $status
}

# run_tests TREE LANES [ctest options]: runs one build tree's tests, the Windows ones
# side by side in the Wine lanes named in LANES (IDs, space-separated; none: one
# test at a time, in $WINEPREFIX). Prints one line per test program
# (tools/ctest_summary.py); each test's "pass NAME" or "fail NAME" goes to
# RESULTS.totals, the whole ctest output to RESULTS.ctest.log, ctest's JUnit file to
# RESULTS.junit.xml (RESULTS: $BUILD/TREE unless set).
run_tests() {
  local tree=$1 results=${RESULTS:-$BUILD/$1} id lanes=()
  for id in $2; do lanes+=("{\"id\": \"$id\", \"slots\": 1}"); done
  shift 2
  local options=(--output-junit "$results.junit.xml" --test-output-size-failed 100000000)
  if ((${#lanes[@]})); then
    (IFS=,; echo "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"wine\": [${lanes[*]}]}]}") \
      >"$results.lanes.json"
    options+=(--resource-spec-file "$results.lanes.json" -j "${#lanes[@]}")
  fi
  rm -f "$results.junit.xml"
  : >"$results.totals"
  chinese ctest --test-dir "$BUILD/$tree" "${options[@]}" "$@" >"$results.ctest.log" 2>&1
  if [ -s "$results.junit.xml" ]; then
    python3 "$ROOT/tools/ctest_summary.py" "$results.junit.xml" "$results.totals"
  else
    tail -20 "$results.ctest.log"
    echo "fail ctest in $tree (no results)" >>"$results.totals"
  fi
}

# The x86_64 Windows test tree built, a display and the Wine prefix: what the
# benchmarks run in.
prepare_win64() {
  log "Windows build (x86_64)"
  windows_build win64 x86_64 -DCMAKE_CROSSCOMPILING_EMULATOR="$ROOT/tools/quiet-wine.sh;$WINE64_LOADER" || return 1
  ensure_display
  ensure_prefix
}

# Whether 32-bit Windows programs start at native speed here.
wine32_native() { ! grep -qs enabled /proc/sys/fs/binfmt_misc/qemu-i386; }

# deliverables_build NAME [cmake options...]: an i686 tree in the release
# configuration of the deliverables, as tools/package.sh builds them (no link
# timestamp, so that a rebuild of the same commit gives the same bytes: the
# programs', and Key_card.dll's, whose debug directory otherwise carries the time).
deliverables_build() {
  local name=$1; shift
  windows_build "$name" i686 -DCMAKE_EXE_LINKER_FLAGS=-Wl,--no-insert-timestamp \
    -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--no-insert-timestamp "$@"
}

# Which build the Windows suites (unit, end-to-end, writer, MSR605X, chaos) run
# on: the i686 deliverables where 32-bit programs start at native speed, the
# x86_64 test build where they run only through an emulator. Sets SUITES_ARCH,
# SUITES_TREE and SUITES_LINE (one line that says which and why).
# TESSARIN_SUITES_ARCH=i686|x86_64 chooses by hand (the older name
# TESSARIN_WINDOWS_SUITES, also a CMake option of another meaning, still works).
#
# Under QEMU the i686 suites are not a test of our code: qemu-user (7.2, Debian 12)
# keeps one descriptor table for all the threads of a process, so the TLS entry
# behind a thread's fs (its TEB) is the one the latest thread set. Once a program
# has a second thread, the next signal Wine takes in another thread reloads fs
# there with that thread's TEB: a fault is dispatched along the wrong fs:[0] chain
# (unhandled, "thread" naming the other thread), or the server pipe of a thread
# that has ended is used ("wine client error ... Bad file descriptor", then
# "qemu: uncaught target signal 11"), or a call hangs.
choose_windows_suites() {
  local why chosen=${TESSARIN_SUITES_ARCH:-${TESSARIN_WINDOWS_SUITES:-}}
  case $chosen in
    i686 | x86_64) SUITES_ARCH=$chosen why="chosen by TESSARIN_SUITES_ARCH" ;;
    "")
      if wine32_native; then
        SUITES_ARCH=i686 why="32-bit programs start natively here"
      else
        SUITES_ARCH=x86_64 why="32-bit programs run here only through QEMU, about 50 s a start"
      fi ;;
    *) echo "TESSARIN_SUITES_ARCH is i686 or x86_64, not '$chosen'" >&2; return 2 ;;
  esac
  if [ "$SUITES_ARCH" = i686 ] && ! wine32_native; then
    echo "warning: 32-bit Wine runs here through QEMU, whose threads share one TLS table: multi-threaded tests may fail or hang for QEMU's sake (tools/common.sh)" >&2
  fi
  if [ "$SUITES_ARCH" = i686 ]; then
    SUITES_TREE=win32 SUITES_LINE="Windows suites on the i686 release build, the deliverables themselves ($why)"
  else
    SUITES_TREE=win64 SUITES_LINE="Windows suites on the x86_64 test build; the i686 deliverables get their own checks ($why)"
  fi
}

# The tree that carries the Windows suites built (choose_windows_suites first), a
# display and the Wine prefix.
prepare_suites() {
  if [ "$SUITES_ARCH" = x86_64 ]; then
    prepare_win64
    return
  fi
  log "Windows build (i686 release configuration, with the Windows suites)"
  deliverables_build win32 -DTESSARIN_WINDOWS_SUITES=ON -DTESSARIN_DRIVER= \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$ROOT/tools/quiet-wine.sh;$WINE32_LOADER" || return 1
  ensure_display
  ensure_prefix
}
