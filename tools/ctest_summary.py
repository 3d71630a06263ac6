#!/usr/bin/env python3
"""Reads the JUnit file of one ctest run (ctest --output-junit) and prints one line per
test program: the GoogleTest cases ctest discovered one by one (NAME.Suite.Case) are
counted under their program NAME. A failed test shows its own output, the failed
GoogleTest cases only and without Wine's noise. Appends "pass NAME" or "fail NAME"
per ctest test to TOTALS, for the closing count.
Usage: ctest_summary.py JUNIT.xml TOTALS

With --times, writes the time table of a test command instead: the phases the
command timed (lines "START SECONDS LABEL", tools/common.sh timed) in the order they
started, then every test of the JUnit files by its time, longest first.
Usage: ctest_summary.py --times OUT PHASES WALL_SECONDS JUNIT.xml..."""
import os
import re
import sys
import time
import xml.etree.ElementTree as ET

# Wine's debug channels and the wineserver's object dump, should one get through, and
# bash's warning that the Chinese locale Wine is given is not installed on Linux.
WINE_NOISE = re.compile(r"^(\s*0x[0-9a-f]+:(\d+:)? |\s+[0-9a-f]{4}: (0x[0-9a-f]+ |ref=)|[0-9a-f]{4}:(err|fixme|warn|trace):"
                        r"|.*setlocale: LC_ALL: cannot change locale)")
RUN, FAILED = re.compile(r"^\[ RUN      \] (\S+)"), re.compile(r"^\[  FAILED  \] (\S+)")


def failed_cases(output):
    """The GoogleTest cases that failed, from the closing list."""
    names = []
    for line in output.splitlines():
        m = FAILED.match(line)
        name = m.group(1).rstrip(",") if m else ""
        if re.fullmatch(r"[A-Za-z_][\w/]*\.[\w/]+", name) and name not in names:
            names.append(name)
    return names


def own_output(output):
    """The output worth reading after a failure: the failed cases' blocks when the
    program is a GoogleTest one, else everything; Wine's noise left out."""
    lines = [l for l in output.splitlines() if not WINE_NOISE.match(l)]
    if not any(RUN.match(l) for l in lines):
        return lines[-200:]
    shown, block = [], None
    for line in lines:
        if RUN.match(line):
            block = [line]
        elif block is not None:
            block.append(line)
            if line.startswith("[       OK ]") or line.startswith("[  SKIPPED ]"):
                block = None
            elif FAILED.match(line):
                shown += block
                block = None
        else:
            shown.append(line)  # before the first case, or after the last: the totals
    if block:
        shown += block  # the case that was running when the program died
    return shown


def time_table(out, phases_file, wall, junits):
    notes, phases, tests = [], [], []
    with open(phases_file) as f:
        for line in f:
            if line.startswith("#"):
                notes.append(line[1:].strip())
            elif line.strip():
                start, seconds, label = line.split(" ", 2)
                phases.append((float(start), float(seconds), label.strip()))
    for junit in junits:
        if not os.path.exists(junit):
            continue
        tree = os.path.basename(junit).split(".")[0]
        for case in ET.parse(junit).getroot().iter("testcase"):
            if case.get("status") != "disabled":
                tests.append((float(case.get("time") or 0), tree, case.get("name")))
    with open(out, "w") as f:
        f.write(f"Where the test command's time went ({time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, "
                f"{os.cpu_count()} cores)\n")
        for note in notes:
            f.write(note + "\n")
        load = open("/proc/loadavg").read().split()[:3]
        f.write(f"load average at the end (1, 5, 15 min): {' '.join(load)}\n")
        f.write(f"wall time: {float(wall):.0f} s\n\n")
        f.write("Phases, in the order they started (side by side ones overlap):\n")
        f.write(f"  {'start s':>8} {'took s':>8}  phase\n")
        for start, seconds, label in sorted(phases):
            f.write(f"  {start:8.1f} {seconds:8.1f}  {label}\n")
        f.write(f"\nTests, longest first ({len(tests)} tests, {sum(t for t, _, _ in tests):.0f} s in all):\n")
        f.write(f"  {'took s':>8}  {'tree':<8} test\n")
        for seconds, tree, name in sorted(tests, key=lambda t: -t[0]):
            f.write(f"  {seconds:8.1f}  {tree:<8} {name}\n")


def main():
    if sys.argv[1] == "--times":
        time_table(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
        return
    root = ET.parse(sys.argv[1]).getroot()
    programs = {}  # name -> [passed, failed, seconds, [(test, output)]]
    with open(sys.argv[2], "a") as totals:
        for case in root.iter("testcase"):
            name = case.get("name")
            status = case.get("status")
            if status == "disabled":
                continue
            program = name.split(".")[0]
            entry = programs.setdefault(program, [0, 0, 0.0, []])
            entry[2] += float(case.get("time") or 0)
            out = case.findtext("system-out") or ""
            if status == "run":
                entry[0] += 1
                totals.write(f"pass {name}\n")
            else:
                entry[1] += 1
                cases = failed_cases(out)
                totals.write(f"fail {name}" + (f" ({', '.join(cases)})" if cases else "") + "\n")
                entry[3].append((name, out))
    for program, (passed, failed, seconds, failures) in programs.items():
        tests = passed + failed
        counted = f"{tests} tests" if tests > 1 else "1 test"
        result = "passed" if not failed else f"FAILED {failed} of {tests}"
        print(f"  {program:<42} {counted:>9}  {result:<18} {seconds:7.1f} s")
    for program, (_, _, _, failures) in programs.items():
        for name, out in failures:
            print(f"\n---- {name}: its output ----")
            print("\n".join(own_output(out)))
            print(f"---- end of {name} ----")


if __name__ == "__main__":
    main()
