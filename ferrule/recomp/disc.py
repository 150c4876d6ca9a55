"""Reading the game's executable from a disc image: cue sheets with BIN tracks, raw BIN/IMG files
and ISO images, through ISO 9660 and SYSTEM.CNF; and checking that the image is the expected dump.
"""
import hashlib
import os
import re
import zlib
from pathlib import Path

from . import inputs

SECTOR_RAW = 2352
SECTOR_USER = 2048
_SYNC = b"\x00" + b"\xff" * 10 + b"\x00"


class DiscError(Exception):
    """A disc image that cannot be read; the message names the file."""


class WrongDisc(Exception):
    """The image is readable but is not the dump the game configuration expects."""


# ---- images ---------------------------------------------------------------------------------

class _Track:
    def __init__(self, path, sector_size, data_offset, start_offset):
        self.path = Path(path)
        self.sector_size = sector_size  # bytes per sector in the file
        self.data_offset = data_offset  # offset of the 2048 user bytes within a sector
        self.start_offset = start_offset  # file offset of the track's LBA 0


def _msf_to_frames(text, where):
    m = re.fullmatch(r"(\d+):(\d+):(\d+)", text)
    if not m:
        raise DiscError(f"{where}: bad time '{text}' (expected mm:ss:ff)")
    mm, ss, ff = (int(x) for x in m.groups())
    return (mm * 60 + ss) * 75 + ff


_MODES = {"MODE1/2048": (2048, 0), "MODE1/2352": (2352, 16), "MODE2/2352": (2352, 24),
          "MODE2/2336": (2336, 8)}


def _parse_cue(path):
    """The first data track of a cue sheet: its file, sector layout and start offset."""
    try:
        text = Path(path).read_text(encoding="utf-8", errors="replace")
    except OSError as e:
        raise DiscError(f"{path}: cannot read the cue sheet: {e.strerror}") from None
    folder = Path(path).parent
    current_file = None
    mode = None
    for n, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if not line:
            continue
        word = line.split(None, 1)[0].upper()
        if word == "FILE":
            m = re.match(r'FILE\s+"([^"]+)"', line, re.I) or re.match(r"FILE\s+(\S+)", line, re.I)
            if not m:
                raise DiscError(f"{path}:{n}: FILE without a file name")
            current_file = folder / m.group(1)
            mode = None
        elif word == "TRACK":
            parts = line.split()
            mode = parts[2].upper() if len(parts) > 2 else ""
        elif word == "INDEX" and mode in _MODES:
            parts = line.split()
            if len(parts) >= 3 and int(parts[1]) == 1:
                if current_file is None:
                    raise DiscError(f"{path}:{n}: INDEX before any FILE")
                size, off = _MODES[mode]
                start = _msf_to_frames(parts[2], f"{path}:{n}") * size
                return _Track(current_file, size, off, start)
    raise DiscError(f"{path}: the cue sheet has no data track")


def _plain_track(path):
    """An image without a cue sheet: raw 2352-byte sectors when sector 0 starts with the sync
    pattern, else 2048-byte sectors (ISO)."""
    try:
        with open(path, "rb") as f:
            head = f.read(SECTOR_RAW)
    except OSError as e:
        raise DiscError(f"{path}: cannot open the disc image: {e.strerror}") from None
    if head[:12] == _SYNC:
        mode = head[15] if len(head) > 15 else 2
        return _Track(path, SECTOR_RAW, 16 if mode == 1 else 24, 0)
    return _Track(path, SECTOR_USER, 0, 0)


class DiscImage:
    """User data of the data track, sector by sector, with ISO 9660 file lookup."""

    def __init__(self, path):
        self.path = Path(os.path.abspath(path))
        why = inputs.not_a_file(self.path)
        if why:
            raise DiscError(f"{self.path}: cannot read the disc image: {why}")
        if not self.path.is_file():
            raise DiscError(f"disc image not found: {self.path}")
        ext = self.path.suffix.lower()
        if ext == ".chd":
            raise DiscError(f"{self.path}: CHD images cannot be read here; use the cue sheet with its BIN "
                            "tracks or an ISO image")
        self.track = _parse_cue(self.path) if ext == ".cue" else _plain_track(self.path)
        why = inputs.not_a_file(self.track.path)
        if why:
            raise DiscError(f"{self.path}: cannot read the track file {self.track.path}: {why}")
        if not self.track.path.is_file():
            raise DiscError(f"{self.path}: the track file {self.track.path} does not exist")
        self._f = open(self.track.path, "rb")

    def close(self):
        self._f.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def data_path(self):
        """The file whose bytes identify the dump (the data track's file)."""
        return self.track.path

    def read_sector(self, lba):
        t = self.track
        self._f.seek(t.start_offset + lba * t.sector_size + t.data_offset)
        data = self._f.read(SECTOR_USER)
        if len(data) != SECTOR_USER:
            raise DiscError(f"{self.path}: sector {lba} lies beyond the end of {t.path.name}")
        return data

    def read_extent(self, lba, size):
        out = bytearray()
        n = 0
        while len(out) < size:
            out += self.read_sector(lba + n)
            n += 1
        return bytes(out[:size])

    # -- ISO 9660 ---------------------------------------------------------------------------
    def _root(self):
        pvd = self.read_sector(16)
        if pvd[0] != 1 or pvd[1:6] != b"CD001":
            raise DiscError(f"{self.path}: no ISO 9660 volume descriptor at sector 16")
        rec = pvd[156:156 + 34]
        return int.from_bytes(rec[2:6], "little"), int.from_bytes(rec[10:14], "little")

    def _entries(self, lba, size):
        data = self.read_extent(lba, size)
        pos = 0
        while pos < len(data):
            length = data[pos]
            if length == 0:
                pos = (pos // SECTOR_USER + 1) * SECTOR_USER
                continue
            rec = data[pos:pos + length]
            pos += length
            if len(rec) < 34:
                break
            name_len = rec[32]
            name = rec[33:33 + name_len]
            if name in (b"\x00", b"\x01"):
                continue
            text = name.decode("latin-1").split(";", 1)[0].rstrip(".")
            yield text, int.from_bytes(rec[2:6], "little"), int.from_bytes(rec[10:14], "little"), \
                bool(rec[25] & 2)

    def find_file(self, iso_path):
        """(LBA, size) of a file by its path, compared without letter case and version suffix."""
        lba, size = self._root()
        parts = [p for p in re.split(r"[\\/]", iso_path) if p]
        for i, part in enumerate(parts):
            want = part.split(";", 1)[0].upper()
            for name, elba, esize, is_dir in self._entries(lba, size):
                if name.upper() == want and is_dir == (i < len(parts) - 1):
                    lba, size = elba, esize
                    break
            else:
                return None
        return lba, size

    def read_file(self, iso_path):
        found = self.find_file(iso_path)
        if found is None:
            return None
        return self.read_extent(*found)


def boot_file_name(system_cnf):
    """The boot executable named by SYSTEM.CNF ("BOOT = cdrom:\\SLUS_123.45;1"), without device and
    version; PSX.EXE when there is no BOOT line."""
    for raw in system_cnf.decode("latin-1").splitlines():
        key, sep, value = raw.partition("=")
        if sep and key.strip().upper() == "BOOT":
            value = value.strip()
            value = re.sub(r"^cdrom\d*:", "", value, flags=re.I)
            value = value.split(";", 1)[0].strip()
            return value.lstrip("\\/")
    return "PSX.EXE"


def read_boot_executable(disc):
    """(boot file path on the disc, its bytes)."""
    cnf = disc.read_file("SYSTEM.CNF")
    name = boot_file_name(cnf) if cnf is not None else "PSX.EXE"
    if not name:
        raise DiscError(f"{disc.path}: the BOOT line of SYSTEM.CNF names no file")
    data = disc.read_file(name)
    if data is None:
        raise DiscError(f"{disc.path}: the boot file {name} named by SYSTEM.CNF is not on the disc")
    return name, data


# ---- identity -------------------------------------------------------------------------------

def serial_file_form(serial):
    """ABCD-12345 in the file-name form ABCD_123.45 (other texts unchanged), upper case."""
    s = serial.upper()
    if len(s) == 10 and s[4] == "-":
        return f"{s[:4]}_{s[5:8]}.{s[8:]}"
    return s


def file_digests(path, progress=None):
    """(CRC-32, SHA-1 hex) of a file, read in 1 MiB chunks; progress(fraction) after each."""
    size = os.path.getsize(path)
    crc = 0
    sha = hashlib.sha1()
    done = 0
    with open(path, "rb") as f:
        while True:
            chunk = f.read(1 << 20)
            if not chunk:
                break
            crc = zlib.crc32(chunk, crc)
            sha.update(chunk)
            done += len(chunk)
            if progress and size:
                progress(done / size)
    return crc & 0xFFFFFFFF, sha.hexdigest()


def verify_disc(disc, boot_name, cfg, progress=None):
    """Checks the image against the serials, CRC-32 and SHA-1 the game configuration expects;
    raises WrongDisc naming what differs."""
    if cfg.disc_serials:
        base = boot_name.replace("\\", "/").split("/")[-1].upper()
        wanted = {serial_file_form(s) for s in cfg.disc_serials}
        if base not in wanted:
            raise WrongDisc(f"{disc.path}: the disc boots {base}, expected "
                            + " or ".join(sorted(wanted)))
    if cfg.has_disc_crc or cfg.disc_sha1:
        crc, sha1 = file_digests(disc.data_path, progress)
        if cfg.has_disc_crc and crc != cfg.disc_crc:
            raise WrongDisc(f"{disc.data_path}: CRC-32 is {crc:08X}, expected {cfg.disc_crc:08X}")
        if cfg.disc_sha1 and sha1 != cfg.disc_sha1:
            raise WrongDisc(f"{disc.data_path}: SHA-1 is {sha1}, expected {cfg.disc_sha1}")
