"""Runs scripts/check-bridge-contract on a small generated command file: the same file passes; a
renamed argument key, a changed answer type, a missing command or a missing committed file fail,
and the failure shows the line that differs."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = sys.argv.pop(1) if len(sys.argv) > 1 else "scripts/check-bridge-contract"

GENERATED = """\
export interface GroupEncryptRequest {
  conversationId: string;
  plaintext: string;
}

export interface NativeCommands {
  crypto_group_encrypt: {
    mode: 'sync';
    args: { request: GroupEncryptRequest };
    answer: string;
  };
  unfurl_url: {
    mode: 'async';
    args: { url: string };
    answer: unknown;
  };
}
"""


def run(committed, generated=GENERATED):
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        (root / "generated.ts").write_text(generated)
        args = [sys.executable, CHECKER, "--generated", str(root / "generated.ts"),
                "--committed", str(root / "nativeCommands.ts")]
        if committed is not None:
            (root / "nativeCommands.ts").write_text(committed)
        done = subprocess.run(args, capture_output=True, text=True, check=False)
        return done.returncode, done.stdout + done.stderr


class CheckBridgeContractTest(unittest.TestCase):
    def test_the_generated_file_passes(self):
        self.assertEqual(run(GENERATED), (0, ""))

    def test_differences_fail_and_show_the_line(self):
        cases = {
            "renamed key": (GENERATED.replace("  conversationId: string;", "  conversationID: string;"),
                            "conversationId: string;"),
            "changed answer": (GENERATED.replace("answer: string;", "answer: number;"),
                               "answer: string;"),
            "missing command": (GENERATED.replace("    args: { url: string };\n", ""),
                                "args: { url: string };"),
        }
        for name, (committed, shown) in cases.items():
            with self.subTest(name):
                code, out = run(committed)
                self.assertEqual(code, 1)
                self.assertIn("+" + ("  " if "conversationId" in shown else "    ") + shown, out)
                self.assertIn("scripts/generate-native-commands", out)

    def test_a_missing_committed_file_fails(self):
        code, _ = run(None)
        self.assertEqual(code, 1)

    def test_an_empty_generated_file_is_an_error(self):
        code, out = run(GENERATED, generated="")
        self.assertEqual(code, 2)
        self.assertIn("empty", out)


if __name__ == "__main__":
    unittest.main()
