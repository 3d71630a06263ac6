"""Runs a unittest module's tests side by side, each in a Python process of its own.

run_side_by_side.py JOBS MODULE: the virtual writer's tests spend their time in the
writer's real-time waits (its pauses, the swipes, the deadlines), which take no
processor; each test has its own writer, link and folder, so they need not wait
for each other. Every test runs whole, with every wait; each one's output is shown
in the module's order, and the exit status fails if any test failed.
"""
import concurrent.futures
import subprocess
import sys
import time
import unittest


def test_ids(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from test_ids(test)
        else:
            yield test.id()


def run(test_id):
    started = time.monotonic()
    done = subprocess.run([sys.executable, "-B", "-m", "unittest", "-v", test_id],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return test_id, done.returncode, done.stdout, time.monotonic() - started


def main():
    jobs, module = int(sys.argv[1]), sys.argv[2]
    ids = list(test_ids(unittest.defaultTestLoader.loadTestsFromName(module)))
    if not ids:
        print(f"{module}: no tests found")
        return 1
    started = time.monotonic()
    failed = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for test_id, status, output, seconds in pool.map(run, ids):
            print(f"--- {test_id} ({seconds:.1f} s): {'ok' if status == 0 else 'FAILED'}")
            if status != 0:
                print(output, end="")
                failed.append(test_id)
    print(f"\n{len(ids)} tests in {time.monotonic() - started:.1f} s, {jobs} side by side: "
          f"{len(ids) - len(failed)} passed, {len(failed)} failed")
    for test_id in failed:
        print(f"  failed: {test_id}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
