#!/usr/bin/env python3
"""Checks the folder layering: every #include "folder/..." of a source folder
names its own folder or a lower one, libs/ and stand-ins/ include only host/
and themselves and are included by nobody, and operating-system headers
appear only in host/.

Usage: check_layers.py [ROOT]   (ROOT defaults to the repository root)
Exit 0 when clean, 1 when an include breaks the layering (each listed as
file:line), or when an operating-system header appears outside host/.
"""
import os
import re
import sys

# Bottom to top. Folders of one rank sit side by side: none may include another.
LAYERS = [
    ["host"],
    ["base"],
    ["platform"],
    ["engine"],
    ["kbase"],
    ["builtins", "database", "reasoning"],
    ["system"],
    ["app", "tools"],
]
# The shared libraries and the stand-ins of outside libraries stand apart
# from the engine's layers: they may include host/ and their own folder, and
# nothing includes them.
APART = ["libs", "stand-ins"]
APART_MAY_INCLUDE = {"host"}
RANK = {folder: rank for rank, group in enumerate(LAYERS) for folder in group}
SKIPPED_DIRS = {"tests", "bench", "fuzz"}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
OS_HEADERS = re.compile(r"^(unistd|fcntl|dlfcn|spawn|dirent|pthread|poll|termios)\.h$|^sys/")
QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
ANGLED = re.compile(r"^\s*#\s*include\s*<([^>]+)>")


def source_files(root, folder):
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
        dirnames[:] = sorted(d for d in dirnames if d not in SKIPPED_DIRS)
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(dirpath, name)


def layer_fault(folder, target):
    """The reason an include of target from folder breaks the layering, or None."""
    other = target.split("/")[0]
    if other == folder or "/" not in target:
        return None
    if other in APART:
        return "includes apart folder " + other
    if other not in RANK:
        return None
    if folder in APART:
        return None if other in APART_MAY_INCLUDE else "includes engine layer " + other
    if RANK[other] > RANK[folder]:
        return "includes higher layer " + other
    if RANK[other] == RANK[folder]:
        return "includes side-by-side layer " + other
    return None


def check_file(path, rel, folder, layer_faults, os_faults):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            quoted = QUOTED.match(line)
            if quoted:
                reason = layer_fault(folder, quoted.group(1))
                if reason:
                    layer_faults.append(f"{rel}:{number}: {reason}: {quoted.group(1)}")
                continue
            angled = ANGLED.match(line)
            if angled and folder != "host" and OS_HEADERS.search(angled.group(1)):
                os_faults.append(f"{rel}:{number}: operating-system header <{angled.group(1)}>")


def check(root):
    layer_faults, os_faults = [], []
    for folder in list(RANK) + APART:
        for path in source_files(root, folder):
            check_file(path, os.path.relpath(path, root), folder, layer_faults, os_faults)
    return layer_faults, os_faults


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    layer_faults, os_faults = check(os.path.abspath(root))
    for fault in layer_faults + os_faults:
        print(fault)
    return 1 if layer_faults or os_faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
