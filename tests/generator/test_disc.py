"""The boot file a disc's SYSTEM.CNF names, as generate reads it."""
import unittest

import gentest  # noqa: F401  (puts the generator on the path)
from recomp.disc import DiscError, boot_file_name, read_boot_executable


class FakeDisc:
    path = "disc.cue"

    def __init__(self, files):
        self.files = files

    def read_file(self, name):
        # As an ISO 9660 walk may: an empty name finds the root folder's own record.
        return self.files.get(name, b"folder record" if name == "" else None)


class BootFile(unittest.TestCase):
    def test_names_from_system_cnf(self):
        cases = [
            (b"BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n", "SLUS_123.45"),
            (b"boot=cdrom0:PSX.EXE;1", "PSX.EXE"),
            (b"BOOT = cdrom:\\DATA\\MAIN.EXE;1", "DATA\\MAIN.EXE"),
            (b"TCB = 4\r\n", "PSX.EXE"),
            (b"BOOT = \r\n", ""),
            (b"BOOT = cdrom:;1\r\n", ""),
        ]
        for cnf, name in cases:
            with self.subTest(cnf=cnf):
                self.assertEqual(boot_file_name(cnf), name)

    def test_a_boot_line_naming_nothing_is_an_error_that_says_so(self):
        for cnf in (b"BOOT = \r\n", b"BOOT = cdrom:\\;1\r\n"):
            with self.subTest(cnf=cnf):
                with self.assertRaises(DiscError) as cm:
                    read_boot_executable(FakeDisc({"SYSTEM.CNF": cnf}))
                self.assertEqual(str(cm.exception), "disc.cue: the BOOT line of SYSTEM.CNF names no file")
        self.assertEqual(read_boot_executable(FakeDisc({"PSX.EXE": b"exe"})), ("PSX.EXE", b"exe"))


if __name__ == "__main__":
    unittest.main()
