#!/usr/bin/env bash
# Builds everything and runs every test: native unit tests, the fuzz targets for a
# short while, the Windows tests and the end-to-end tests under Wine, and the 32-bit
# deliverables' checks. The Windows suites run on the i686 release build where
# 32-bit programs start natively, otherwise on the x86_64 test build
# (TESSARIN_SUITES_ARCH=i686|x86_64 chooses by hand; see tools/common.sh).
#
# Nothing waits for what it does not need. The builds run one after another (each
# takes both cores), the Windows suites' tree first; each tree's tests start once
# it is built, beside the next build. The Windows tests run side by side, each in a
# Wine lane of its own (tools/common.sh), the longest first; the Wine prefix is made
# while the first tree builds.
#
# One line per test program, in a fixed order whatever ran first; a failed test
# shows its own output. Each tree's whole ctest output stays in
# $BUILD/<tree>.ctest.log, and where the time went, phase by phase and test by test,
# in $BUILD/test-times.log.
#
# Usage: test.sh [SCOPE...], all of them by default (as CI runs it):
#   native   the native build and its unit tests (no Wine)
#   fuzz     the fuzz targets' short bounded runs
#   windows  the Windows suites under Wine and the 32-bit deliverables' checks
#   package  the release package and its check (with windows: and that it holds
#            the tested bytes)
# A scope builds and starts only what it needs.
set -uo pipefail
source "$(dirname "$0")/common.sh"

scopes=()
for scope in "${@:-all}"; do
  case $scope in
    all) scopes+=(native fuzz windows package) ;;
    native | fuzz | windows | package) scopes+=("$scope") ;;
    *) echo "usage: $0 [native|fuzz|windows|package|all]..." >&2; exit 2 ;;
  esac
done
wants() { [[ " ${scopes[*]} " == *" $1 "* ]]; }
run=() skipped=()
for scope in native fuzz windows package; do
  if wants $scope; then run+=($scope); else skipped+=($scope); fi
done
echo "Scope: ${run[*]}${skipped[*]:+ (not run: ${skipped[*]})}"
mkdir -p "$BUILD"
export TIMES=$BUILD/test-phases.log TIMES_START=${EPOCHREALTIME/./}
echo "# load average at the start (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)" >"$TIMES"
timed "setup (packages)" bash "$ROOT/tools/setup.sh" || exit 1

# Steps write their output to $BUILD/steps/NAME.out and then their status to
# NAME.status; job runs one in the background, ended waits for one's status.
steps=$BUILD/steps
rm -rf "$steps" && mkdir -p "$steps"
step() {
  local name=$1 status=0
  shift
  "$@" >"$steps/$name.out" 2>&1 || status=$?
  echo $status >"$steps/$name.tmp" && mv "$steps/$name.tmp" "$steps/$name.status"
}
job() { step "$@" & }
ended() {
  until [ -e "$steps/$1.status" ]; do sleep 0.5; done
  return "$(cat "$steps/$1.status")"
}

# same_as_package TREE: the tree's shipped binaries (tools/package/binaries.txt) are the
# package's, byte for byte once stripped with the package's time stamp. Apart from
# the build id: the linker hashes it over the unstripped file, whose symbols name
# the build folder.
same_as_package() {
  local tree=$1 staged=$BUILD/package/Tessarin-$(tessarin_version) tested shipped built packed status=0
  local -x SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct)}
  tested=$(mktemp) shipped=$(mktemp)
  while read -r _ _ built packed _; do
    i686-w64-mingw32-strip --strip-all --remove-section=.buildid -o "$tested" "$BUILD/$tree/$built" &&
      i686-w64-mingw32-strip --strip-all --remove-section=.buildid -o "$shipped" "$staged/$packed" &&
      cmp -s "$tested" "$shipped" || { echo "$packed: the tested build and the package differ"; status=1; }
  done < <(shipped_binaries)
  rm -f "$tested" "$shipped"
  return $status
}

SUITES_ARCH= SUITES_TREE=
if wants windows; then choose_windows_suites || exit 2; fi
wine32=("-DCMAKE_CROSSCOMPILING_EMULATOR=$ROOT/tools/quiet-wine.sh;$WINE32_LOADER")
if [ "$SUITES_ARCH" = x86_64 ]; then
  # The 32-bit deliverables' checks (Windows unit tests and one card each way,
  # through QEMU) in a lane of their own beside the suites. Their tree carries the
  # suites too, built for i686 (32-bit faults such as a cdecl lambda where Windows
  # calls back stdcall show at build time), not run: label "suite".
  suite_lanes=$SUITE_LANES deliverable_lanes=$DELIVERABLE_LANES
  build_suites() {
    windows_build win64 x86_64 -DCMAKE_CROSSCOMPILING_EMULATOR="$ROOT/tools/quiet-wine.sh;$WINE64_LOADER"
  }
  build_deliverables() {
    deliverables_build win32 -DTESSARIN_WINDOWS_SUITES=ON -DTESSARIN_DRIVER="$BUILD/win64/bin/e2e_tests.exe" "${wine32[@]}"
  }
else
  suite_lanes=$SUITE_LANES deliverable_lanes=
  build_suites() { deliverables_build win32 -DTESSARIN_WINDOWS_SUITES=ON -DTESSARIN_DRIVER= "${wine32[@]}"; }
fi
if wants windows; then
  # The installer's tests (after the package check, beside the suites: they drive
  # the suites' test programs) in a lane of their own.
  installer_lane=inst
  ensure_display || exit 1
  lane_displays $suite_lanes $deliverable_lanes $installer_lane || exit 1
  job prefix timed "Wine prefix and lanes" eval 'ensure_prefix && lane_prefixes $suite_lanes $deliverable_lanes $installer_lane'
fi

package() {
  bash "$ROOT/tools/package.sh" >"$BUILD/package.log" 2>&1 || {
    tail -20 "$BUILD/package.log"
    echo "fail release package (tools/package.sh)" >"$BUILD/package.totals"
    return
  }
  if timed "check package" bash "$ROOT/tests/package/check_package.sh" "$ROOT"/dist/Tessarin-*.zip; then
    echo "pass release package" >"$BUILD/package.totals"
  else
    echo "fail release package" >"$BUILD/package.totals"
  fi
  if wants windows; then
    if ended prefix && ended build-suites; then
      (. "$TESSARIN_LANES/$installer_lane/env" && INSTALLER_TOTALS=$BUILD/package.totals timed "installer tests" \
        bash "$ROOT/tests/installer/test_installer.sh" "$ROOT"/dist/Tessarin-*.exe "$ROOT"/dist/Tessarin-*.zip "$BUILD/$SUITES_TREE")
    else
      echo "fail installer tests (no Wine prefix or suites build)" >>"$BUILD/package.totals"
    fi
  fi
  if wants windows && [ "$SUITES_ARCH" = i686 ]; then
    ended "tests-$SUITES_TREE"  # the tests ran on these very bytes
    if same_as_package win32; then
      echo "pass the package holds the tested deliverables" >>"$BUILD/package.totals"
    else
      echo "fail the package holds the tested deliverables" >>"$BUILD/package.totals"
    fi
  fi
}
# The fuzz tree builds only the fuzz targets: its unit tests run natively.
build_fuzz() {
  CC=clang CXX=clang++ BUILD_ONLY='^fuzz_' configure_and_build fuzz -DTESSARIN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
}
builds() {
  if wants windows; then
    step build-suites build_suites
    [ "$SUITES_ARCH" = i686 ] || step build-deliverables build_deliverables
  fi
  ! wants native || step build-native configure_and_build native -DTESSARIN_SANITIZE=ON
  ! wants fuzz || step build-fuzz build_fuzz
  ! wants package || step package package
}
job builds builds

# tests TREE BUILD-STEP LANES [ctest options]: the tree's tests once it is built.
tests() {
  local tree=$1 build=$2 lanes=$3
  shift 3
  rm -f "$BUILD/$tree.junit.xml"
  if ! ended "$build"; then
    echo "fail the $tree build" >"$BUILD/$tree.totals"
    return
  fi
  if [ -n "$lanes" ] && ! ended prefix; then
    cat "$steps/prefix.out"
    echo "fail the Wine prefix for $tree" >"$BUILD/$tree.totals"
    return
  fi
  timed "tests $tree" run_tests "$tree" "$lanes" "$@"
}
! wants native || job tests-native tests native build-native "" -j 2
! wants fuzz || job tests-fuzz tests fuzz build-fuzz "" -R '^fuzz_' -j 3
! wants windows || job "tests-$SUITES_TREE" tests "$SUITES_TREE" build-suites "$suite_lanes"
if wants windows && [ "$SUITES_ARCH" = x86_64 ]; then
  deliverable_tests() {
    ended build-suites || { echo "fail the x86_64 test driver build" >"$BUILD/win32.totals"; return; }
    tests win32 build-deliverables "$deliverable_lanes" -LE '^suite$'
    ! ended build-deliverables || echo "pass the Windows suites build for i686" >>"$BUILD/win32.totals"
  }
  job tests-win32 deliverable_tests
fi

# show HEADER STEP...: the header, then each step's output once it has ended.
show() {
  log "$1"
  shift
  for s; do
    ended "$s"
    cat "$steps/$s.out"
  done
}
totals=() junits=()
if wants native; then
  show "Native build and unit tests (AddressSanitizer, UndefinedBehaviorSanitizer)" build-native tests-native
  totals+=("$BUILD/native.totals") junits+=("$BUILD/native.junit.xml")
fi
if wants fuzz; then
  show "Fuzz targets (short bounded runs, side by side)" build-fuzz tests-fuzz
  totals+=("$BUILD/fuzz.totals") junits+=("$BUILD/fuzz.junit.xml")
fi
if wants windows; then
  show "$SUITES_LINE" build-suites tests-$SUITES_TREE
  totals+=("$BUILD/$SUITES_TREE.totals") junits+=("$BUILD/$SUITES_TREE.junit.xml")
  if [ "$SUITES_ARCH" = x86_64 ]; then
    show "32-bit deliverables (Wine's 32-bit loader$(wine32_native || echo ', through QEMU: slow')), and the Windows suites built for i686" \
      build-deliverables tests-win32
    totals+=("$BUILD/win32.totals") junits+=("$BUILD/win32.junit.xml")
  fi
  ended prefix
fi
if wants package; then
  show "Release package" package
  totals+=("$BUILD/package.totals")
fi
ended builds

passed=$(cat "${totals[@]}" | grep -c '^pass ') failed=$(cat "${totals[@]}" | grep -c '^fail ')
echo
if [ "$failed" -gt 0 ]; then
  echo "failed:"
  cat "${totals[@]}" | sed -n 's/^fail /  /p'
fi
echo "all: $passed passed, $failed failed"
python3 "$ROOT/tools/ctest_summary.py" --times "$BUILD/test-times.log" "$TIMES" \
  $(((${EPOCHREALTIME/./} - TIMES_START) / 1000000)) "${junits[@]}"
[ "$failed" -eq 0 ]
