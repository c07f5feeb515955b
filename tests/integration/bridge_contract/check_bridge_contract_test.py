"""Runs scripts/check-bridge-contract on small page tables: matching tables pass; a name that is
no native command, a mode that differs and a table name without a mode fail, each named with
its file and line."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = sys.argv.pop(1) if len(sys.argv) > 1 else "scripts/check-bridge-contract"

NATIVE = (
    "crypto_encrypt\tsync\tsessionHandle: string, plaintext: string\tstring\n"
    "unfurl_url\tasync\turl: string\tobject\n"
    "shell_show_window\tsync\t\tnull\n")

COMMANDS = """\
export const cryptoCommands = Object.freeze({
  encrypt: 'crypto_encrypt',
} as const);

export const linkCommands = Object.freeze({
  unfurlUrl: 'unfurl_url',
} as const);
"""

MODES = """\
export const commandModes = Object.freeze({
  crypto_encrypt: 'sync',
  unfurl_url: 'async',
  shell_show_window: 'sync',
} as const);
"""


def run(commands=COMMANDS, modes=MODES, native=NATIVE):
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        (root / "native.tsv").write_text(native)
        (root / "commands.ts").write_text(commands)
        (root / "commandModes.ts").write_text(modes)
        done = subprocess.run(
            [sys.executable, CHECKER, "--native", str(root / "native.tsv"),
             "--commands", str(root / "commands.ts"), "--modes", str(root / "commandModes.ts")],
            capture_output=True, text=True, check=False)
        return done.returncode, done.stdout + done.stderr


class CheckBridgeContractTest(unittest.TestCase):
    def test_matching_tables_pass(self):
        code, output = run()
        self.assertEqual(code, 0, output)
        self.assertIn("2 table names and 3 modes", output)

    def test_mismatches_fail_with_file_and_line(self):
        cases = {
            "unknown table name": (
                COMMANDS.replace("'crypto_encrypt'", "'crypto_encrypt_v2'"), MODES,
                ["commands.ts:2: crypto_encrypt_v2 is not a native command",
                 "commands.ts:2: crypto_encrypt_v2 has no mode"]),
            "unknown mode name": (
                COMMANDS, MODES.replace("shell_show_window", "shell_hide_window"),
                ["commandModes.ts:4: shell_hide_window is not a native command"]),
            "mode differs": (
                COMMANDS, MODES.replace("unfurl_url: 'async'", "unfurl_url: 'sync'"),
                ["commandModes.ts:3: unfurl_url is 'sync' on the page but 'async' natively"]),
            "table name without a mode": (
                COMMANDS, MODES.replace("  crypto_encrypt: 'sync',\n", ""),
                ["commands.ts:2: crypto_encrypt has no mode in"]),
        }
        for name, (commands, modes, expected) in cases.items():
            with self.subTest(name):
                code, output = run(commands, modes)
                self.assertEqual(code, 1, output)
                for text in expected:
                    self.assertIn(text, output)

    def test_an_empty_native_table_is_refused(self):
        code, output = run(native="")
        self.assertEqual(code, 2, output)


if __name__ == "__main__":
    unittest.main()
