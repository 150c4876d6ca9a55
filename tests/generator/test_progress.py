"""The JSON progress lines, read the way the setup host reads them (textually, not as JSON)."""
import io
import json
import unittest

import gentest as g
from recomp.progress import Progress


def lines_of(fn, json_mode=True):
    out, err = io.StringIO(), io.StringIO()
    p = Progress(json_mode, out, err)
    fn(p)
    return out.getvalue().splitlines(), err.getvalue().splitlines()


class Lines(unittest.TestCase):
    def test_events_as_the_host_reads_them(self):
        out, err = lines_of(lambda p: (
            p.phase("bios", 0.25, "Translating the BIOS"),
            p.phase("wait", None, ""),
            p.log('a "quoted" C:\\path\\file and ümlaut'),
            p.error("bad\nthing"),
            p.result("done", toolchain_bin="C:\\tc\\bin")))
        self.assertEqual(err, [])
        for line in out:
            self.assertTrue(line.startswith('{"event":"'), line)
            json.loads(line)
        self.assertEqual(g.host_events(out), [
            ("phase", 0.25, "Translating the BIOS"),
            ("phase", -1.0, "wait"),                          # no message: the phase name, no pct: -1
            ("log", -1.0, 'a "quoted" C:\\path\\file and ümlaut'),
            ("error", -1.0, "bad thing"),                     # always one line
            ("result", -1.0, "C:\\tc\\bin"),
        ])
        self.assertIn('"event":"error"', out[3])              # what the failure note looks for

    def test_limits_and_repeats(self):
        out, _ = lines_of(lambda p: (p.phase("x", 0.5, "m" * 500), p.phase("x", 0.5, "m" * 500),
                                     p.error("e" * 900)))
        self.assertEqual(len(out), 2)                         # an unchanged phase is not repeated
        self.assertLessEqual(len(g.host_string(out[0], "message")), 239)
        self.assertLessEqual(len(g.host_string(out[1], "message")), 479)

    def test_plain_mode(self):
        out, err = lines_of(lambda p: (p.phase("x", 0.5, "Half"), p.log("note"), p.error("broken")), False)
        self.assertEqual(out, ["ferrule: [ 50%] Half", "ferrule: note"])
        self.assertEqual(err, ["ferrule: error: broken"])


class GenerateRun(unittest.TestCase):
    def test_generate_reports_phases_then_a_result(self):
        tmp = g.TempDir()
        try:
            cfg = g.game_project(tmp.path)
            code, out, err = g.run_tool("generate", "--project-root", tmp.path, "--config", cfg, "--json-progress")
            self.assertEqual(code, 0, err + "\n".join(out))
            self.assertTrue(all(line.startswith("{") for line in out), out)
            events = g.host_events(out)
            pcts = [p for e, p, _ in events if e == "phase"]
            self.assertEqual(pcts, sorted(pcts))
            self.assertTrue(all(0.0 <= p <= 1.0 for p in pcts))
            self.assertEqual(events[-1][0], "result")
            result = json.loads(out[-1])
            for key in ("game_functions", "game_entry_points", "game_resume_points", "game_bytes_covered",
                        "bios_functions", "bios_entry_points"):
                self.assertGreater(result[key], 0, key)
            self.assertIn("toolchain_bin", result)
            gen = tmp / "ferrule" / "generated"
            self.assertTrue((gen / "TestBIOS_dispatch.c").is_file())
            self.assertTrue((gen / "TEST_000.01_dispatch.c").is_file())
        finally:
            tmp.cleanup()

    def test_failure_is_an_error_line_and_a_nonzero_exit(self):
        tmp = g.TempDir()
        try:
            cfg = g.game_project(tmp.path, exe=False)
            code, out, _ = g.run_tool("generate", "--project-root", tmp.path, "--config", cfg, "--json-progress")
            self.assertEqual(code, 1)
            ev, _, msg = g.host_events(out)[-1]
            self.assertEqual(ev, "error")
            self.assertIn("MAIN.EXE", msg)
            self.assertIn("cannot read", msg)
        finally:
            tmp.cleanup()


if __name__ == "__main__":
    unittest.main()
