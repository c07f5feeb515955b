"""Runs scripts/check-includes on small source trees: the rules allow what the layers allow and
refuse an include that goes up, one that goes sideways and a circle in the table."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = sys.argv.pop(1) if len(sys.argv) > 1 else "scripts/check-includes"

RULES = """\
common:
store: common
pairwise: store
group: pairwise
url: common
http: url
"""


def run(files, rules=RULES):
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        (root / "rules.txt").write_text(rules)
        for name, text in files.items():
            path = root / "src" / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        done = subprocess.run(
            [sys.executable, CHECKER, "--src", str(root / "src"), "--rules", str(root / "rules.txt")],
            capture_output=True, text=True, check=False)
        return done.returncode, done.stdout + done.stderr


class CheckIncludesTest(unittest.TestCase):
    def test_allowed_includes_pass(self):
        cases = {
            "own folder": {"store/a.h": "", "store/b.cpp": '#include "store/a.h"\n'},
            "direct layer below": {"common/r.h": "", "store/b.h": '#include "common/r.h"\n'},
            "layer two below": {"common/r.h": "", "group/g.cpp": '#include "common/r.h"\n'},
            "neighbour and system headers": {
                "http/a.cpp": '#include "a.h"\n#include <curl/curl.h>\n#include "nlohmann/json.hpp"\n'},
        }
        for name, files in cases.items():
            with self.subTest(name):
                code, output = run(files)
                self.assertEqual(code, 0, output)

    def test_includes_against_the_layers_fail(self):
        cases = {
            "upward": ({"group/m.h": "", "store/s.cpp": '#include "group/m.h"\n'},
                       "store/s.cpp:1: store may not include group/m.h"),
            "sideways": ({"http/c.h": "", "pairwise/p.cpp": '// x\n#include "http/c.h"\n'},
                         "pairwise/p.cpp:2: pairwise may not include http/c.h"),
            "folder without a rule": ({"extra/x.h": "", "store/s.h": '#include "extra/x.h"\n'},
                                      "extra/x.h: its folder has no line in the rules"),
        }
        for name, (files, expected) in cases.items():
            with self.subTest(name):
                code, output = run(files)
                self.assertEqual(code, 1, output)
                self.assertIn(expected, output)

    def test_a_circle_in_the_rules_is_refused(self):
        code, output = run({"store/s.h": ""}, rules="store: group\ngroup: store\n")
        self.assertEqual(code, 2, output)
        self.assertIn("circle", output)


if __name__ == "__main__":
    unittest.main()
