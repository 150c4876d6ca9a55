"""The PS-X EXE container: a 2048-byte header followed by the text loaded at t_addr."""
import struct
from dataclasses import dataclass

HEADER_SIZE = 2048


class ExeError(Exception):
    pass


@dataclass
class PsxExe:
    pc0: int
    gp0: int
    t_addr: int
    t_size: int
    b_addr: int
    b_size: int
    stack_base: int
    text: bytes


def parse_exe(data, name="executable"):
    """Parses an executable image; raises ExeError naming the file when it is not one."""
    if data[:8] != b"PS-X EXE":
        raise ExeError(f"{name}: not a PS-X EXE (no \"PS-X EXE\" marker)")
    if len(data) < HEADER_SIZE:
        raise ExeError(f"{name}: the file ends at byte {len(data)}, inside the {HEADER_SIZE}-byte header")
    pc0, gp0, t_addr, t_size = struct.unpack_from("<4I", data, 0x10)
    b_addr, b_size, s_addr = struct.unpack_from("<3I", data, 0x28)
    text = data[HEADER_SIZE:HEADER_SIZE + t_size]
    if len(text) < t_size:
        raise ExeError(f"{name}: the header says 0x{t_size:X} bytes of text, the file holds 0x{len(text):X}")
    if t_size % 4 or t_addr % 4:
        raise ExeError(f"{name}: text address 0x{t_addr:08X} or size 0x{t_size:X} is not word-aligned")
    return PsxExe(pc0, gp0, t_addr, t_size, b_addr, b_size, s_addr, bytes(text))
