#!/usr/bin/env python3
"""Runs tools/check-includes.py on small scratch trees: one include each, which
the check must pass or refuse, naming the file, the line and both folders."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-includes.py")

# Headers every scratch tree holds, so that each include resolves to a file.
HEADERS = ["base/B.h", "protocol/P.h", "link/L.h", "store/S.h", "sim/Sim.h", "worker/W.h",
           "worker/records/R.h", "worker/WorkerContext.h", "viewer/V.h", "app/A.h", "app/window/M.h", "cli/C.h", "adapterlib/X.h",
           "testsupport/T.h", "fuzz/F.h"]

# (including file, include as written, allowed)
CASES = [
    ("base/Dates.cpp", "B.h", True),  # beside itself
    ("link/Frame.cpp", "base/B.h", True),
    ("sim/Bus.cpp", "link/L.h", True),
    ("worker/Session.cpp", "store/S.h", True),
    ("viewer/Calendar.cpp", "worker/records/R.h", True),
    ("cli/Main.cpp", "adapterlib/X.h", False),
    ("cli/Main.cpp", "sim/Sim.h", True),
    ("adapterlib/Pontex.cpp", "link/L.h", True),
    ("adapterlib/Pontex.cpp", "sim/Sim.h", False),
    ("base/Dates.cpp", "protocol/P.h", False),
    ("protocol/Reader.cpp", "link/L.h", False),
    ("link/Frame.cpp", "store/S.h", False),  # side by side
    ("store/Table.cpp", "link/L.h", False),
    ("store/Table.cpp", "worker/W.h", False),  # only records and answers are waiting
    ("sim/Bus.cpp", "worker/W.h", False),
    ("app/Config.h", "cli/C.h", False),
    ("worker/Session.cpp", "testsupport/T.h", False),
    ("worker/records/Measurement.h", "../../viewer/V.h", False),  # found beside the file
    ("base/tests/DatesTest.cpp", "cli/C.h", True),
    ("sim/tests/readers/RoundTrip.cpp", "worker/W.h", True),
    ("fuzz/Harness.cpp", "app/A.h", True),
    ("testsupport/Harness.h", "cli/C.h", True),
    ("base/Dates.cpp", "generated/Version.h", True),  # not in the tree
    ("worker/Download.cpp", "worker/WorkerContext.h", True),
    ("worker/Download.cpp", "WorkerContext.h", True),
    ("app/Runner.cpp", "worker/WorkerContext.h", False),  # the handle is for it
    ("viewer/Calendar.cpp", "worker/WorkerContext.h", False),
    ("worker/tests/LoopTest.cpp", "worker/WorkerContext.h", True),
    ("app/window/MainWindow.cpp", "app/A.h", True),
    ("app/window/MainWindow.cpp", "M.h", True),
    ("app/window/MainWindow.cpp", "viewer/V.h", True),
    ("app/window/MainWindow.cpp", "cli/C.h", False),  # side by side
    ("cli/Main.cpp", "app/window/M.h", False),
    ("app/Runner.cpp", "app/window/M.h", False),  # the layer below the window
    ("app/Runner.cpp", "window/M.h", False),  # found beside the file
    ("app/window/MainWindow.cpp", "worker/WorkerContext.h", False),
    ("app/window/tests/WindowTest.cpp", "testsupport/T.h", True),
]


def layer(path):
    return "app/window" if path.startswith("app/window/") else path.split("/")[0]


def run_check(including, included):
    with tempfile.TemporaryDirectory() as top:
        for path in HEADERS + [including]:
            os.makedirs(os.path.join(top, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(top, path), "a", encoding="utf-8") as f:
                f.write("#pragma once\n")
        with open(os.path.join(top, including), "a", encoding="utf-8") as f:
            f.write(f'\n#include <vector>\n  #  include "{included}"\n')
        done = subprocess.run([sys.executable, CHECK, top], capture_output=True, text=True)
        return done.returncode, done.stdout


class IncludeLayersTest(unittest.TestCase):
    def test_cases(self):
        for including, included, allowed in CASES:
            with self.subTest(including=including, included=included):
                code, out = run_check(including, included)
                if allowed:
                    self.assertEqual((code, out), (0, ""))
                else:
                    self.assertEqual(code, 1, out)
                    src = layer(including)
                    dst = included
                    beside = os.path.normpath(os.path.join(os.path.dirname(including), included))
                    if included.startswith("..") or beside in HEADERS:
                        dst = beside
                    self.assertIn(f"{including}:4: {src} includes {dst} from {layer(dst)}", out)


if __name__ == "__main__":
    unittest.main()
