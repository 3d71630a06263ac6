#!/bin/sh
# Runs a Windows program under Wine: quiet-wine.sh LOADER PROGRAM [ARGUMENTS...]
# Starts the prefix's wineserver first, where none runs yet, with its output to
# /dev/null. Otherwise the Wine program starts it with its own stderr, and the dump
# of objects the wineserver prints when it ends lands in that program's output: a
# test's, a benchmark's, the demo's terminal. (A wineserver already running goes on.)
# A test in a Wine lane runs in the lane's prefix and display (tools/wine-lane.sh).
. "$(dirname "$0")/wine-lane.sh"
wineserver >/dev/null 2>&1 </dev/null
exec "$@"
