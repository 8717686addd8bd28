#!/usr/bin/env python3
"""Checks the folder layering: every #include "folder/..." of a source folder
names its own folder or a lower one, libs/ and stand-ins/ include only host/
and themselves and are included by nobody, and operating-system headers
appear only in host/. A folder split into rooms (subfolders, see ROOMS) is
checked the same way inside: each of its files lies in a room and includes
only its own room or lower ones, and every include of the folder names a room.

Usage: check_layers.py [ROOT]   (ROOT defaults to the repository root)
Exit 0 when clean, 1 when an include breaks the layering (each listed as
file:line), when a file of a folder with rooms lies outside them, or when an
operating-system header appears outside host/.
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
# Folders split into rooms: their subfolders, bottom to top, rooms of one rank
# side by side, as the folders are.
ROOMS = {
    "engine": [
        ["memory"],
        ["values"],
        ["text"],
        ["interp"],
        ["files"],
        ["scripts"],
    ],
}
ROOM_RANK = {
    folder: {room: rank for rank, group in enumerate(groups) for room in group}
    for folder, groups in ROOMS.items()
}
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


def room_of(folder, path_in_folder):
    """The room a path under a folder with rooms names, or None for none."""
    parts = path_in_folder.split("/")
    if len(parts) < 2 or parts[0] not in ROOM_RANK[folder]:
        return None
    return parts[0]


def room_fault(folder, room, target):
    """The reason an include of target from a file of folder (in room, None
    for another folder) breaks the rooms, or None."""
    other_folder, _, rest = target.partition("/")
    if other_folder not in ROOM_RANK or not rest:
        return None
    other = room_of(other_folder, rest)
    if other is None:
        return f"includes {other_folder}/ outside its rooms"
    if folder != other_folder or room is None or other == room:
        return None
    ranks = ROOM_RANK[folder]
    if ranks[other] > ranks[room]:
        return f"includes higher room {folder}/{other}"
    if ranks[other] == ranks[room]:
        return f"includes side-by-side room {folder}/{other}"
    return None


def check_file(path, rel, folder, layer_faults, os_faults):
    room = None
    if folder in ROOM_RANK:
        room = room_of(folder, rel.split("/", 1)[1])
        if room is None:
            layer_faults.append(f"{rel}:1: lies outside the rooms of {folder}/")
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            quoted = QUOTED.match(line)
            if quoted:
                target = quoted.group(1)
                reason = layer_fault(folder, target) or room_fault(folder, room, target)
                if reason:
                    layer_faults.append(f"{rel}:{number}: {reason}: {target}")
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
