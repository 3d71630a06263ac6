#!/usr/bin/env python3
"""Where the bytes of the shipped Windows binaries go.

size_table.py TREE: for each binary of the build tree TREE, its size stripped,
its sections (stripped, rounded up to the file alignment as they lie in the file)
and the bytes each library and object brought in, summed from the linker's maps in
TREE/maps (the build writes them). The shipped ones, from their one list
(tools/package/binaries.txt), are held to their budgets, and the exit status says
whether all of them are within; the stand-in Key_card.dll is shown for information.
"""
import collections
import os
import re
import subprocess
import sys
import tempfile

SHIPPED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "package", "binaries.txt")
# Not shipped, shown for information: (file in the tree, map name, no budget).
STAND_IN = ("bin/Key_card.dll", "Key_card", None)
TOP_LIBRARIES = 8
TOP_OBJECTS = 3


def tool(name):
    return f"i686-w64-mingw32-{name}"


def sections(path):
    """(name, bytes in the file) of each section of a PE file."""
    out = subprocess.run([tool("objdump"), "-h", path], check=True, capture_output=True, text=True).stdout
    align = 512
    header = subprocess.run([tool("objdump"), "-p", path], check=True, capture_output=True, text=True).stdout
    m = re.search(r"^FileAlignment\s+([0-9a-fA-F]+)", header, re.M)
    if m:
        align = int(m.group(1), 16)
    found = []
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 7 and f[0].isdigit():
            size = int(f[2], 16)
            found.append((f[1], -(-size // align) * align))
    return found


def library_of_objects(libmap):
    """Object file -> library, from the link.exe-style map's public symbols."""
    owner = {}
    for line in open(libmap, encoding="utf-8", errors="replace"):
        m = re.search(r"\s([^\s:]+):(\S+)$", line.rstrip())
        if m and not line.startswith(" 0000:"):
            owner.setdefault(m.group(2), m.group(1))
    return owner


def contributions(lldmap, libmap):
    """{library: {object: bytes}} over the input sections lld placed (no debug info)."""
    owner = library_of_objects(libmap)
    table = collections.defaultdict(collections.Counter)
    pattern = re.compile(r"^[0-9a-f]+ ([0-9a-f]+) +\d+ {9}(\S.*):\((.+)\)$")
    for line in open(lldmap, encoding="utf-8", errors="replace"):
        m = pattern.match(line.rstrip("\n"))
        if not m or m.group(3).startswith(".debug"):
            continue
        obj = os.path.basename(m.group(2))
        library = owner.get(obj, "(program's own objects)" if obj.endswith(".obj") else obj)
        table[library][obj] += int(m.group(1), 16)
    return table


def binaries():
    """(file in the tree, map name, budget in bytes) of each shipped binary, then the stand-in."""
    found = []
    for line in open(SHIPPED, encoding="utf-8"):
        if line.strip() and not line.startswith("#"):
            target, _kind, built, _packed, budget = line.split()
            found.append((built, target, int(budget) * 1024))
    return found + [STAND_IN]


def kb(n):
    return f"{n / 1024:.1f} KB"


def main():
    tree = sys.argv[1]
    over = []
    with tempfile.TemporaryDirectory() as tmp:
        for rel, mapname, budget in binaries():
            path = os.path.join(tree, rel)
            if not os.path.exists(path):
                print(f"{rel}: not built")
                over.append(rel)
                continue
            stripped = os.path.join(tmp, os.path.basename(rel))
            subprocess.run([tool("strip"), "--strip-all", "-o", stripped, path], check=True)
            size = os.path.getsize(stripped)
            if budget is None:
                verdict = "not shipped: for information"
            else:
                verdict = f"{100 * size / budget:.0f} % of its budget of {budget // 1024} KB ({budget:,} B)"
                if size > budget:
                    verdict += ": OVER its budget"
                    over.append(rel)
            print(f"\n{rel}: {size:,} B stripped, {verdict}")
            print("  sections: " + ", ".join(f"{name} {kb(n)}" for name, n in sections(stripped)))
            lldmap = os.path.join(tree, "maps", mapname + ".map")
            libmap = os.path.join(tree, "maps", mapname + ".libmap")
            if not (os.path.exists(lldmap) and os.path.exists(libmap)):
                print("  (no linker map)")
                continue
            table = contributions(lldmap, libmap)
            ranked = sorted(table.items(), key=lambda kv: -sum(kv[1].values()))
            print("  by library (code, data and unwind tables, before alignment):")
            for library, objects in ranked[:TOP_LIBRARIES]:
                top = ", ".join(f"{o} {kb(n)}" for o, n in objects.most_common(TOP_OBJECTS))
                print(f"    {kb(sum(objects.values())):>9}  {library}: {top}")
            rest = sum(sum(o.values()) for _, o in ranked[TOP_LIBRARIES:])
            if rest:
                print(f"    {kb(rest):>9}  {len(ranked) - TOP_LIBRARIES} more")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
