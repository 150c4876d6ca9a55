"""The compile-overlays command: functions found from the capture file's entries, shards built with
gcc and tcc and renamed into place without group or other write, the announcement and result
lines, refused functions and failed builds."""
import base64
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import gentest as g
from gentest import addiu, beq, jal, jr, nop, syscall, words_bytes
from recomp.overlay_compile import function_words, ranges_of

BASE = 0x80100000


def window(words, entries, executed=()):
    image = words_bytes(words) + bytes(4096 - 4 * len(words))
    return {"schema": "ferrule overlay capture v2", "load_addr": f"0x{BASE:08X}", "size": len(image),
            "bytes_b64": base64.b64encode(image).decode(), "executed_pcs": [f"0x{e:08X}" for e in executed],
            "dispatch_entry_pcs": [f"0x{e:08X}" for e in entries], "function_entry_pcs": [], "seeds": []}


# f at BASE: a forward branch over one word, a call out of the window, the return; then a word
# that is not part of it; g at BASE+0x20 makes a system call (the shard mode refuses it).
FUNCS = [
    addiu("v0", "a0", 1),                         # 00
    beq("v0", "zero", BASE + 0x04, BASE + 0x10),  # 04 -> 10
    nop(),                                        # 08
    addiu("v0", "v0", 2),                         # 0c
    jal(0x80010000),                              # 10
    nop(),                                        # 14
    jr("ra"),                                     # 18
    nop(),                                        # 1c
    syscall(),                                    # 20: g
    jr("ra"),
    nop(),
]


class FunctionWords(unittest.TestCase):
    def test_branches_followed_calls_stepped_over_return_ends(self):
        image = words_bytes(FUNCS)
        self.assertEqual(ranges_of(function_words(image, BASE, BASE)), [(BASE, 0x20)])  # not the word at 20
        # entered at the skipped word, the branch target is still reached
        self.assertEqual(ranges_of(function_words(image, BASE, BASE + 0xC)), [(BASE + 0xC, 0x14)])
        self.assertEqual(ranges_of(function_words(image, BASE, BASE + 0x20)), [(BASE + 0x20, 0xC)])


class CompileOverlays(unittest.TestCase):
    def run_cli(self, tmp, caps, *extra, env=None):
        e = dict(os.environ)
        e.update(env or {})
        r = subprocess.run([sys.executable, str(g.TOOL), "compile-overlays", *extra], capture_output=True,
                           text=True, env=e, cwd=tmp)
        return r.returncode, r.stdout.splitlines()

    def make(self, tmp):
        caps = tmp / "caps.json"
        caps.write_text(json.dumps([window(FUNCS, [BASE, BASE + 0x20])]))
        out = tmp / "cache"
        out.mkdir(mode=0o700)
        return caps, out

    def check_published(self, out, lines, ok, skipped):
        pubs = [ln.split(" ", 1)[1] for ln in lines if ln.startswith("PSX_SHARD_PUBLISHED ")]
        self.assertEqual(len(pubs), ok, lines)
        for p in pubs:
            self.assertTrue(os.path.isabs(p), p)
            self.assertEqual(Path(p).parent, out.resolve())
            mode = os.stat(p).st_mode
            self.assertEqual(mode & (stat.S_IWGRP | stat.S_IWOTH), 0, oct(mode))
            ranges = Path(p[:-3] + ".ranges").read_text()
            self.assertIn(f"F {BASE:08X} ", ranges)
            self.assertIn(f"R {BASE:08X} 20\n", ranges)
            self.assertNotIn(f"{BASE + 0x20:08X}", ranges)
        result = lines[-1].split()
        self.assertEqual(result[:4], ["PSX_SHARD_RESULT", f"ok={ok}", "failed=0", f"skipped={skipped}"], lines)
        self.assertTrue(result[4].startswith("elapsed_ms="))
        self.assertEqual([p.name for p in out.iterdir() if p.name.startswith(".")], [])  # no temporaries left

    def test_gcc_and_tcc_from_arguments_and_environment(self):
        for compiler in ("gcc", "tcc"):
            with self.subTest(compiler=compiler):
                tmp = Path(self._mkdtemp())
                caps, out = self.make(tmp)
                rc, lines = self.run_cli(tmp, caps, "--captures", str(caps), "--out-dir", str(out), "--compiler",
                                         compiler, "--runtime-include", str(g.SOURCE_DIR))
                self.assertEqual(rc, 0, lines)
                self.check_published(out, lines, ok=1, skipped=1)
                # again from the variables the runtime sets: the shard is already there
                rc, lines = self.run_cli(tmp, caps, "--compiler", compiler,
                                         env={"PSX_OVERLAY_CAPTURES": str(caps), "PSX_OVERLAY_CACHE_DIR": str(out)})
                self.assertEqual(rc, 0, lines)
                self.check_published(out, lines, ok=0, skipped=2)

    def test_code_reached_by_calls_is_found_from_the_executed_words(self):
        tmp = Path(self._mkdtemp())
        caps, out = self.make(tmp)
        # no dispatch entries: f ran from a call, word by word from its first
        caps.write_text(json.dumps([window(FUNCS, [], [BASE + 4 * i for i in range(8)])]))
        rc, lines = self.run_cli(tmp, caps, "--captures", str(caps), "--out-dir", str(out), "--compiler", "tcc",
                                 "--runtime-include", str(g.SOURCE_DIR))
        self.assertEqual(rc, 0, lines)
        self.check_published(out, lines, ok=1, skipped=0)

    def test_failed_build_publishes_nothing(self):
        tmp = Path(self._mkdtemp())
        caps, out = self.make(tmp)
        rc, lines = self.run_cli(tmp, caps, "--captures", str(caps), "--out-dir", str(out), "--compiler", "tcc",
                                 "--tcc", shutil.which("false"))
        self.assertEqual(rc, 1)
        self.assertFalse(any(ln.startswith("PSX_SHARD_PUBLISHED") for ln in lines), lines)
        self.assertTrue(lines[-1].startswith("PSX_SHARD_RESULT ok=0 failed=1 skipped=1 elapsed_ms="), lines)
        self.assertEqual(list(out.iterdir()), [])

    def test_unreadable_capture_file_is_one_failure(self):
        tmp = Path(self._mkdtemp())
        rc, lines = self.run_cli(tmp, None, "--captures", str(tmp / "none.json"), "--out-dir", str(tmp / "c"))
        self.assertEqual(rc, 1)
        self.assertEqual(lines[-1], "PSX_SHARD_RESULT ok=0 failed=1 skipped=0")

    def _mkdtemp(self):
        d = tempfile.mkdtemp(prefix="ferrule-ovc-")
        self.addCleanup(shutil.rmtree, d, True)
        return d


if __name__ == "__main__":
    unittest.main()
