"""The generator's readers: the BIOS profile (on the fixtures the runtime's reader is tested on),
game.toml's generator keys with their patch checks, the value parsers and the seeds file."""
import os
import tomllib
import unittest
from pathlib import Path

import gentest as g
from recomp import configs
from recomp.configs import ConfigError, load_bios_config, load_game_config, load_seeds, parse_hex

FIXTURES = g.SOURCE_DIR / "tests" / "fixtures" / "bios_profile"


class BiosProfileFixtures(unittest.TestCase):
    def test_expected_results(self):
        with open(FIXTURES / "expected.toml", "rb") as f:
            cases = tomllib.load(f)["case"]
        self.assertGreater(len(cases), 10)
        for case in cases:
            path = FIXTURES / case["profile"]
            with self.subTest(profile=case["profile"]):
                if "record" not in case:
                    with self.assertRaises(ConfigError) as cm:
                        load_bios_config(path)
                    msg = str(cm.exception)
                    if "error" in case:
                        self.assertEqual(msg, case["error"].replace("{file}", str(path)))
                    else:
                        self.assertTrue(msg.startswith(case["error_prefix"].replace("{file}", str(path))), msg)
                    continue
                rec = load_bios_config(path)
                for member, want in case["record"].items():
                    got = getattr(rec, member)
                    if isinstance(got, Path):
                        self.assertEqual(got, Path(os.path.abspath(FIXTURES / want)), member)
                    elif isinstance(got, list):
                        self.assertEqual([vars(x) if hasattr(x, "__dict__") else x for x in got], want, member)
                    else:
                        self.assertEqual(got, want, member)


class Parsers(unittest.TestCase):
    def test_parse_hex(self):
        for text, value in [("0x80010000", 0x80010000), ("80010000", 0x80010000), ("0X8001000a", 0x8001000A),
                            ("  0x10", 0x10), ("-1", 0xFFFFFFFF), ("12g4", 0x12), ("80010000h", 0x80010000),
                            ("0x", 0)]:
            self.assertEqual(parse_hex(text, "t.k"), value, text)
        for text in ("0x1FFFFFFFF", "", "zz", "   "):
            with self.assertRaises(ConfigError) as cm:
                parse_hex(text, "game.load_address")
            self.assertEqual(str(cm.exception),
                             f"config field 'game.load_address': expected hex string, got '{text}' (stoul)")

    def test_derive_out_stem(self):
        for name, stem in [("MAIN.PSX", "MAIN.PSX"), ("MAIN.EXE", "MAIN"), ("game.Bin", "game"), ("bin", "bin"),
                           ("GAME.BIN.EXE", "GAME.BIN"), (".bin", "")]:
            self.assertEqual(configs.derive_out_stem(name), stem)

    def test_find_project_root(self):
        tmp = g.TempDir()
        try:
            # Nested deeper than the search goes, so that a marker above the temporary folder
            # (a stray file in /tmp) is out of its reach.
            top = tmp / "1" / "2" / "3" / "4" / "5" / "6"
            deep = top / "a" / "b" / "c"
            deep.mkdir(parents=True)
            cfg = g.write(deep / "game.toml", "")
            self.assertEqual(configs.find_project_root(cfg), deep)      # no marker: its own folder
            g.write(top / "a" / "CMakeLists.txt", "")
            self.assertEqual(configs.find_project_root(cfg), top / "a")
        finally:
            tmp.cleanup()


class GameConfig(unittest.TestCase):
    def setUp(self):
        self.tmp = g.TempDir()
        g.write(self.tmp / ".gitignore", "")
        g.write(self.tmp / "bin" / "MAIN.EXE", g.exe_image(g.game_text()))  # gives the load layout

    def tearDown(self):
        self.tmp.cleanup()

    def game(self, recompiler="", game='exe = "bin/MAIN.EXE"'):
        return g.write(self.tmp / "game.toml", f'[game]\nname = "G"\n{game}\n\n[recompiler]\nseeds = "s.txt"\n'
                                               f'{recompiler}\n')

    def test_defaults_and_paths(self):
        cfg = load_game_config(self.game())
        self.assertEqual(cfg.exe_path, self.tmp / "bin" / "MAIN.EXE")
        self.assertEqual(cfg.out_dir, self.tmp / "generated")
        self.assertEqual(cfg.out_stem, "MAIN")
        self.assertEqual(cfg.discovery, "whole-image")
        self.assertTrue(cfg.strict)

    def test_patch_checks(self):
        patch = '[[recompiler.patch]]\nid = "{id}"\naddress = "{a}"\nexpected = "0"\nreplacement = "0"\n'
        cases = [
            (patch.format(id="", a="0x80010000"), "recompiler.patch.id must not be empty"),
            (patch.format(id="p", a="0x80010002"),
             "{f}: recompiler patch 'p' address 0x80010002 is not instruction-aligned"),
            (patch.format(id="p", a="0x80010000") + patch.format(id="p", a="0x80010004"),
             "{f}: duplicate [[recompiler.patch]] id 'p'"),
            (patch.format(id="p", a="0x80010000") + patch.format(id="q", a="0x00010000"),
             "{f}: duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"),
            ('discovery = "Reachable"', "{f}: [recompiler].discovery must be 'whole-image' or 'reachable'"),
        ]
        for text, msg in cases:
            with self.subTest(msg=msg):
                path = self.game(text)
                with self.assertRaises(ConfigError) as cm:
                    load_game_config(path)
                self.assertEqual(str(cm.exception), msg.format(f=path))

    def test_wrong_types_name_the_key_and_the_form(self):
        layout = 'exe = "bin/MAIN.EXE"\nentry_pc = "80010010"\ntext_size = "2000"\n'
        cases = [
            ("", layout + "load_address = 0x80010000",
             '{f}: game.load_address must be a hexadecimal string in quotes, such as load_address = "0x80010000", '
             'not an integer'),
            ("", layout + "load_address = true",
             '{f}: game.load_address must be a hexadecimal string in quotes, such as load_address = "0x80010000", '
             'not a boolean'),
            ('hot_funcs = ["80013000", 0x80014000]', 'exe = "bin/MAIN.EXE"',
             '{f}: recompiler.hot_funcs must be a list of hexadecimal strings in quotes, such as hot_funcs = '
             '["0x80014000"], not an integer'),
            ("", 'exe = "bin/MAIN.EXE"\ndiscs = ["a.cue", 3]', "{f}: game.discs[1] must be a string, not an integer"),
            ("", 'exe = "bin/MAIN.EXE"\ndisc_serials = [1.5]',
             "{f}: game.disc_serials[0] must be a string, not a number with a decimal point"),
        ]
        for recompiler, game, msg in cases:
            with self.subTest(msg=msg):
                path = self.game(recompiler, game)
                with self.assertRaises(ConfigError) as cm:
                    load_game_config(path)
                self.assertEqual(str(cm.exception), msg.format(f=path))

    def test_vsync_query_keys_come_together(self):
        path = self.game(game='exe = "bin/MAIN.EXE"\n\n[load_accel.vsync_query]\nfunc = "0x80010000"\n'
                              'counter_addr = "0x80020000"')
        with self.assertRaisesRegex(ConfigError, "must be set together"):
            load_game_config(path)


GAME_FIXTURES = g.SOURCE_DIR / "tests" / "fixtures" / "game_config"


def _as_expected(value, base):
    """A member of the record in the expectations' form: paths relative to the fixture folder."""
    if isinstance(value, Path):
        rel = os.path.relpath(value, base)
        return "." if rel == "." else rel.replace(os.sep, "/")
    if isinstance(value, (list, tuple)):
        return [_as_expected(v, base) for v in value]
    if hasattr(value, "__dataclass_fields__"):
        return {k: _as_expected(getattr(value, k), base) for k in value.__dataclass_fields__}
    return value


class GameConfigFixtures(unittest.TestCase):
    def test_expected_results(self):
        with open(GAME_FIXTURES / "expected.toml", "rb") as f:
            cases = tomllib.load(f)["case"]
        self.assertGreater(len(cases), 15)
        for case in cases:
            path = GAME_FIXTURES / case["config"]
            with self.subTest(config=case["config"]):
                if "record" in case:
                    cfg = load_game_config(path)
                    for key, want in case["record"].items():
                        self.assertEqual(_as_expected(getattr(cfg, key), GAME_FIXTURES), want, key)
                    continue
                with self.assertRaises(ConfigError) as cm:
                    load_game_config(path)
                msg = str(cm.exception)
                if "error" in case:
                    self.assertEqual(msg, case["error"].replace("{file}", str(path)))
                else:
                    prefix = case["error_prefix"].replace("{file}", str(path))
                    self.assertTrue(msg.startswith(prefix) and len(msg) > len(prefix), msg)

    def test_without_a_required_executable_the_layout_stays_open(self):
        # the generator reading the executable from a disc
        cfg = load_game_config(GAME_FIXTURES / "no_layout.toml", exe_required=False)
        self.assertIsNone(cfg.load_address)
        self.assertEqual(cfg.layout_keys, set())


class Seeds(unittest.TestCase):
    def test_format(self):
        tmp = g.TempDir()
        try:
            p = g.write(tmp / "seeds.txt", "# comment\n\n80010000 main\nBFC00180  restore  # the handler\n"
                                           "0x80020000 f restore\n")
            s = load_seeds(p)
            self.assertEqual([(x.address, x.name, x.restore) for x in s],
                             [(0x80010000, "main", False), (0xBFC00180, "", True), (0x80020000, "f", True)])
            for bad, msg in [("8001000z x\n", "expected a hexadecimal address"),
                             ("80010002\n", "not instruction-aligned"),
                             ("80010000 a b\n", "unexpected 'b'")]:
                g.write(tmp / "bad.txt", bad)
                with self.assertRaisesRegex(ConfigError, f"bad.txt:1: .*{msg}"):
                    load_seeds(tmp / "bad.txt")
            with self.assertRaisesRegex(ConfigError, "missing.txt: cannot read the seeds file"):
                load_seeds(tmp / "missing.txt")
        finally:
            tmp.cleanup()


if __name__ == "__main__":
    unittest.main()
