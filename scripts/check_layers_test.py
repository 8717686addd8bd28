#!/usr/bin/env python3
"""Runs check_layers.py on small temporary trees: an upward or side-by-side
include fails, a downward one passes, an operating-system header outside host/
fails."""
import os
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return done.returncode, done.stdout


CASES = [
    # (name, files, expected exit code, text expected in the output)
    ("downward", {"kbase/a.cpp": '#include "base/value.h"\n#include "kbase/b.h"\n'}, 0, ""),
    ("upward", {"engine/interp/a.cpp": '#include "x.h"\n#include "kbase/objects.h"\n'}, 1,
     "engine/interp/a.cpp:2: includes higher layer kbase"),
    ("side by side", {"builtins/a.h": '#include "database/b.h"\n'}, 1,
     "builtins/a.h:1: includes side-by-side layer database"),
    ("tests skipped", {"base/tests/a.cpp": '#include "system/s.h"\n'}, 0, ""),
    ("os header", {"platform/a.cpp": "#include <unistd.h>\n"}, 1, "platform/a.cpp:1"),
    ("os sys header", {"platform/a.cpp": "#include <sys/stat.h>\n"}, 1, "platform/a.cpp:1"),
    ("os header in host", {"host/a.cpp": "#include <dlfcn.h>\n"}, 0, ""),
    ("library on host", {"libs/x/a.cpp": '#include "host/files.h"\n#include "libs/x/b.h"\n'}, 0,
     ""),
    ("library on engine", {"libs/x/a.cpp": '#include "engine/values/b.h"\n'}, 1,
     "libs/x/a.cpp:1: includes engine layer engine"),
    ("system on library", {"system/a.cpp": '#include "libs/x/b.h"\n'}, 1,
     "system/a.cpp:1: includes apart folder libs"),
    ("library on library", {"libs/x/a.cpp": '#include "libs/y/b.h"\n'}, 0, ""),
    ("os header in library", {"libs/x/a.cpp": "#include <dlfcn.h>\n"}, 1, "libs/x/a.cpp:1"),
    # The rooms of engine/, bottom to top: memory, values, text, interp, files, scripts.
    ("rooms downward", {"engine/text/a.cpp": '#include "engine/memory/b.h"\n'
                        '#include "engine/text/c.h"\n#include "base/value.h"\n'}, 0, ""),
    ("room upward", {"engine/values/a.cpp": '#include "engine/values/b.h"\n'
                     '#include "engine/interp/c.h"\n'}, 1,
     "engine/values/a.cpp:2: includes higher room engine/interp: engine/interp/c.h"),
    ("room upward from a header", {"engine/files/a.h": '#include "engine/scripts/b.h"\n'}, 1,
     "engine/files/a.h:1: includes higher room engine/scripts"),
    ("file outside the rooms", {"engine/a.cpp": '#include "engine/values/b.h"\n'}, 1,
     "engine/a.cpp:1: lies outside the rooms of engine/"),
    ("unknown room", {"engine/misc/a.cpp": ""}, 1,
     "engine/misc/a.cpp:1: lies outside the rooms of engine/"),
    ("include outside the rooms", {"kbase/a.cpp": '#include "engine/b.h"\n'}, 1,
     "kbase/a.cpp:1: includes engine/ outside its rooms: engine/b.h"),
    ("higher layer on any room", {"kbase/a.cpp": '#include "engine/scripts/scripts.h"\n'}, 0, ""),
    ("room tests skipped", {"engine/tests/a.cpp": '#include "engine/scripts/s.h"\n'
                            '#include "system/s.h"\n'}, 0, ""),
]


def main():
    failures = 0
    for name, files, code, text in CASES:
        got_code, out = run(files)
        if got_code != code or text not in out:
            print(f"FAIL {name}: exit {got_code}, output {out!r}")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
