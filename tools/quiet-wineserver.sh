#!/bin/sh
# The wineserver that Wine starts for the tools' programs (WINESERVER, set in
# tools/common.sh): Wine's own, with its stderr to /dev/null. Otherwise the object
# dump it prints when it ends lands in whatever output the first Wine program of
# the session had: a test's, a benchmark's, the demo's terminal.
exec /usr/lib/wine/wineserver "$@" 2>/dev/null
