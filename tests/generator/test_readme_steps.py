"""The README's steps for playing a disc of your own, run word for word in a copy of the tree's
layout: the profile of the built-in BIOS, the game.toml as the README writes it, and the
translation of a disc."""
import re
import shlex
import shutil
import subprocess
import sys
import unittest

import gentest as g

sys.path.insert(0, str(g.SOURCE_DIR / "tools"))
import discmaker  # noqa: E402

HAVE_XORRISO = shutil.which("xorriso") is not None


def readme_section(title):
    text = (g.SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    m = re.search(rf"^## {re.escape(title)}\n(.*?)(?=^## )", text, re.S | re.M)
    assert m, f"README has no section {title!r}"
    return m.group(1)


def code_blocks(section):
    """The indented blocks of the numbered steps, in order, without their indent."""
    blocks, cur = [], []
    for line in section.splitlines():
        if line.startswith("       ") and line.strip():
            cur.append(line[7:])
        elif cur and line.strip():
            blocks.append("\n".join(cur))
            cur = []
    if cur:
        blocks.append("\n".join(cur))
    return blocks


def command(block, disc):
    """The block as an argument vector: lines joined at their backslashes, GAME.cue the disc."""
    argv = shlex.split(block.replace("\\\n", " "))
    assert argv[0] == "python3", block
    return [sys.executable] + [disc if a == "GAME.cue" else a for a in argv[1:]]


@unittest.skipUnless(HAVE_XORRISO, "xorriso makes the disc image")
class ReadmeSteps(unittest.TestCase):
    def setUp(self):
        self.tmp = g.TempDir()
        root = self.tmp.path / "tree"
        shutil.copytree(g.SOURCE_DIR / "ferrule", root / "ferrule",
                        ignore=shutil.ignore_patterns("generated", "__pycache__"))
        g.write(root / "third_party" / "openbios" / "openbios.bin",
                (g.SOURCE_DIR / "third_party" / "openbios" / "openbios.bin").read_bytes())
        g.write(root / "CMakeLists.txt", "# the top of the tree\n")
        files = self.tmp.path / "files"
        g.write(files / "SYSTEM.CNF", "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\n")
        g.write(files / "PSX.EXE", g.exe_image(g.game_text()))
        self.disc = discmaker.make_disc(str(files), str(self.tmp.path / "disc"), name="GAME")["cue"]
        self.root = root

    def tearDown(self):
        self.tmp.cleanup()

    def run_step(self, argv):
        p = subprocess.run(argv, cwd=self.root, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(p.returncode, 0, p.stdout[-2000:])
        return p.stdout

    def test_steps_one_to_three_translate_the_disc(self):
        blocks = code_blocks(readme_section("Playing a disc of your own"))
        profile, game_toml, generate = blocks[0], blocks[1], blocks[2]
        self.assertIn("bios-profile", profile)
        self.assertIn("[recompiler]", game_toml)
        self.assertIn(" generate ", generate)
        self.run_step(command(profile, self.disc))
        g.write(self.root / "my-game" / "game.toml", game_toml + "\n")
        # the product's launcher refuses a disc without the serial [game] id names; ours has none
        self.assertNotRegex(game_toml, r"(?m)^id\s*=")
        out = self.run_step(command(generate, self.disc))
        self.assertNotIn("warning", out.lower())
        self.assertNotIn("is not the folder the product links", out)
        generated = self.root / "ferrule" / "generated"
        self.assertTrue((generated / "openbios_dispatch.c").is_file(), sorted(p.name for p in generated.iterdir()))
        self.assertTrue((generated / "PSX_dispatch.c").is_file())


class MissingPaths(unittest.TestCase):
    """A game.toml path that names nothing says against which folder it was resolved."""

    def setUp(self):
        self.tmp = g.TempDir()

    def tearDown(self):
        self.tmp.cleanup()

    def test_bios_config_and_exe(self):
        t = self.tmp.path
        g.write(t / ".git" / "HEAD", "ref: refs/heads/main\n")
        g.write(t / "game" / "bios" / "profile.toml", "# not read\n")
        exe = g.write(t / "game" / "MAIN.EXE", g.exe_image(g.game_text()))
        g.write(t / "seeds.txt", "")
        cases = [("bios_config", f'exe = "{exe}"', 'bios_config = "bios/profile.toml"',
                  t / "bios" / "profile.toml"),
                 ("exe", 'exe = "MAIN.EXE"', 'bios_config = "game/bios/profile.toml"', t / "MAIN.EXE")]
        for key, exe_line, bios_line, missing in cases:
            with self.subTest(key):
                cfg = g.write(t / "game" / "game.toml", f'[game]\nname = "G"\n{exe_line}\n\n[recompiler]\n'
                                                         f'seeds = "seeds.txt"\n{bios_line}\n')
                code, out, _ = g.run_tool("generate", "--config", cfg, "--json-progress")
                self.assertEqual(code, 1)
                msg = g.host_events(out)[-1][2]
                self.assertIn(str(missing), msg)
                self.assertIn(key, msg)
                self.assertIn(f"resolved against its project root {t},", msg)


if __name__ == "__main__":
    unittest.main()
