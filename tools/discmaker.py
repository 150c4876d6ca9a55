#!/usr/bin/env python3
"""Makes CD images for tests: ISO 9660 file systems, raw 2352-byte tracks, audio tracks,
cue sheets and CHD images.

  discmaker.py iso     --dir DIR --out X.iso [--volume-id ID]
  discmaker.py raw     --iso X.iso --out X.bin [--mode mode2|mode1] [--no-ecc]
  discmaker.py audio   --out T.bin --seconds S [--freq 440] [--amp 12000]
  discmaker.py cue     --out D.cue --track FILE MODE [--track FILE MODE ...]
  discmaker.py chd     --cue D.cue --out D.chd [--codecs cdzl,cdfl]
  discmaker.py disc    --dir DIR --out OUTDIR [--name disc] [--volume-id ID] [--audio-seconds S ...] [--chd] [--no-ecc]
  discmaker.py fixture --out OUTDIR   (the synthetic two-track disc of the shared CHD fixtures)

Raw data tracks start at LBA 0 of the disc (MSF 00:02:00). Output is deterministic.
Also usable as a module: make_iso, iso_to_raw, audio_track, write_cue, make_chd, make_disc, make_fixture.
"""
import argparse
import math
import os
import shutil
import struct
import subprocess
import sys

SECTOR = 2352
USER = 2048
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"
FIXED_EPOCH = "946684800"  # 2000-01-01, so images do not depend on the clock


class DiscError(Exception):
    pass


def bcd(n):
    return ((n // 10) << 4) | (n % 10)


def msf(lba):
    """Absolute MSF bytes of a disc LBA (LBA 0 is 00:02:00)."""
    a = lba + 150
    return bytes([bcd(a // 4500), bcd(a // 75 % 60), bcd(a % 75)])


# ---- EDC and ECC of CD-ROM sectors (ECMA-130 annex A and B) ------------------------------
def _edc_table():
    t = []
    for i in range(256):
        v = i
        for _ in range(8):
            v = (v >> 1) ^ (0xD8018001 if v & 1 else 0)
        t.append(v)
    return t


_EDC = _edc_table()
_ECC_F = [((i << 1) ^ (0x11D if i & 0x80 else 0)) & 0xFF for i in range(256)]
_ECC_B = [0] * 256
for _i in range(256):
    _ECC_B[_i ^ _ECC_F[_i]] = _i


def edc(data):
    v = 0
    for b in data:
        v = _EDC[(v ^ b) & 0xFF] ^ (v >> 8)
    return v


def _ecc_block(src, major_count, minor_count, major_mult, minor_inc):
    size = major_count * minor_count
    out = bytearray(major_count * 2)
    for major in range(major_count):
        index = (major >> 1) * major_mult + (major & 1)
        a = b = 0
        for _ in range(minor_count):
            t = src[index]
            index += minor_inc
            if index >= size:
                index -= size
            a ^= t
            b ^= t
            a = _ECC_F[a]
        a = _ECC_B[_ECC_F[a] ^ b]
        out[major] = a
        out[major + major_count] = a ^ b
    return out


def fill_ecc(sector, mode2):
    """Computes P and Q parity in place; mode 2 sectors compute them with the header zeroed."""
    hdr = bytes(sector[12:16])
    if mode2:
        sector[12:16] = b"\0\0\0\0"
    sector[0x81C:0x81C + 172] = _ecc_block(sector[12:], 86, 24, 2, 86)
    sector[0x8C8:0x8C8 + 104] = _ecc_block(sector[12:], 52, 43, 86, 88)
    sector[12:16] = hdr


def data_sector(lba, user, mode2=True, ecc=True, subheader=b"\x00\x00\x08\x00"):
    """One raw sector of 2048 user bytes: mode 2 form 1 (default) or mode 1."""
    if len(user) != USER:
        user = user.ljust(USER, b"\0")
    s = bytearray(SECTOR)
    s[0:12] = SYNC
    s[12:15] = msf(lba)
    if mode2:
        s[15] = 2
        s[16:24] = subheader * 2
        s[24:24 + USER] = user
        if ecc:
            struct.pack_into("<I", s, 0x818, edc(s[16:0x818]))
            fill_ecc(s, True)
    else:
        s[15] = 1
        s[16:16 + USER] = user
        if ecc:
            struct.pack_into("<I", s, 0x810, edc(s[0:0x810]))
            fill_ecc(s, False)
    return bytes(s)


# ---- building blocks --------------------------------------------------------------------
def make_iso(src_dir, out, volume_id="FERRULE"):
    tool = shutil.which("xorriso")
    if tool:
        cmd = [tool, "-as", "mkisofs", "-quiet", "-V", volume_id, "-sysid", "PLAYSTATION", "-o", out, src_dir]
    else:
        tool = shutil.which("genisoimage")
        if not tool:
            raise DiscError("neither xorriso nor genisoimage is installed (run tools/setup-deps.sh)")
        cmd = [tool, "-quiet", "-V", volume_id, "-sysid", "PLAYSTATION", "-o", out, src_dir]
    env = dict(os.environ, SOURCE_DATE_EPOCH=FIXED_EPOCH)
    r = subprocess.run(cmd, env=env, capture_output=True, text=True)
    if r.returncode != 0:
        raise DiscError(f"{os.path.basename(tool)} failed for {src_dir}: {r.stderr.strip()}")
    return out


def iso_to_raw(iso, out, mode2=True, ecc=True):
    with open(iso, "rb") as f:
        data = f.read()
    if len(data) % USER:
        raise DiscError(f"{iso}: size {len(data)} is not a multiple of 2048")
    with open(out, "wb") as f:
        for lba in range(len(data) // USER):
            f.write(data_sector(lba, data[lba * USER:(lba + 1) * USER], mode2, ecc))
    return out


def audio_track(out, seconds=2.0, freq=440.0, amp=12000, frames=None):
    """CD audio, s16le stereo at 44100 Hz: a sine on the left and its negation on the right."""
    n = frames if frames is not None else int(seconds * 44100)
    n += (-n) % 588  # whole sectors
    buf = bytearray(n * 4)
    for i in range(n):
        s = int(amp * math.sin(2 * math.pi * freq * i / 44100))
        struct.pack_into("<hh", buf, i * 4, s, -s)
    with open(out, "wb") as f:
        f.write(buf)
    return out


def write_cue(out, tracks):
    """tracks: [(file name relative to the cue, mode)] with mode MODE2/2352, MODE1/2352 or AUDIO."""
    lines = []
    for n, (fname, mode) in enumerate(tracks, 1):
        lines.append(f'FILE "{fname}" BINARY')
        lines.append(f"  TRACK {n:02d} {mode}")
        if mode == "AUDIO" and n > 1:
            lines.append("    INDEX 00 00:00:00")
            lines.append("    INDEX 01 00:02:00")
        else:
            lines.append("    INDEX 01 00:00:00")
    with open(out, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    return out


def make_chd(cue, out, codecs=None):
    tool = shutil.which("chdman")
    if not tool:
        raise DiscError("chdman is not installed (package mame-tools; run tools/setup-deps.sh)")
    cmd = [tool, "createcd", "-f", "-i", cue, "-o", out]
    if codecs:
        cmd += ["-c", codecs]
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        raise DiscError(f"chdman failed for {cue}: {(r.stderr or r.stdout).strip()[-400:]}")
    return out


def make_disc(src_dir, out_dir, name="disc", volume_id="FERRULE", audio_seconds=(), chd=False, ecc=True):
    """A data track from the files in src_dir, then the given audio tracks; returns the paths made."""
    os.makedirs(out_dir, exist_ok=True)
    iso = os.path.join(out_dir, f"{name}.iso")
    make_iso(src_dir, iso, volume_id)
    tracks = [(f"{name}_01.bin", "MODE2/2352")]
    iso_to_raw(iso, os.path.join(out_dir, tracks[0][0]), True, ecc)
    for k, secs in enumerate(audio_seconds, 2):
        fname = f"{name}_{k:02d}.bin"
        audio_track(os.path.join(out_dir, fname), secs, 440.0 * k / 2)
        tracks.append((fname, "AUDIO"))
    cue = write_cue(os.path.join(out_dir, f"{name}.cue"), tracks)
    made = {"iso": iso, "cue": cue, "tracks": [os.path.join(out_dir, t) for t, _ in tracks]}
    if chd:
        made["chd"] = make_chd(cue, os.path.join(out_dir, f"{name}.chd"))
    return made


def make_fixture(out_dir):
    """The synthetic disc that the shared CHD fixtures hold: 300 MODE2 sectors, 150 audio sectors."""
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "track01.bin"), "wb") as f:
        for n in range(300):
            if n == 16:
                user = b"\x01CD001\x01\x00" + b"SYNTH".ljust(32) + b"TESTDISC".ljust(32)
            else:
                user = struct.pack("<I", n) + bytes((n * 7 + i) & 255 for i in range(2044))
            f.write(data_sector(n, user, True, ecc=False))
    audio_track(os.path.join(out_dir, "track02.bin"), frames=88200)
    lines = ['FILE "track01.bin" BINARY', "  TRACK 01 MODE2/2352", "    INDEX 01 00:00:00",
             'FILE "track02.bin" BINARY', "  TRACK 02 AUDIO", "    INDEX 01 00:00:00"]
    cue = os.path.join(out_dir, "disc.cue")
    with open(cue, "w") as f:
        f.write("\n".join(lines) + "\n")
    return cue


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("iso"); p.add_argument("--dir", required=True); p.add_argument("--out", required=True)
    p.add_argument("--volume-id", default="FERRULE")
    p = sub.add_parser("raw"); p.add_argument("--iso", required=True); p.add_argument("--out", required=True)
    p.add_argument("--mode", choices=["mode2", "mode1"], default="mode2"); p.add_argument("--no-ecc", action="store_true")
    p = sub.add_parser("audio"); p.add_argument("--out", required=True)
    p.add_argument("--seconds", type=float, default=2.0); p.add_argument("--freq", type=float, default=440.0)
    p.add_argument("--amp", type=int, default=12000)
    p = sub.add_parser("cue"); p.add_argument("--out", required=True)
    p.add_argument("--track", nargs=2, action="append", metavar=("FILE", "MODE"), required=True)
    p = sub.add_parser("chd"); p.add_argument("--cue", required=True); p.add_argument("--out", required=True)
    p.add_argument("--codecs")
    p = sub.add_parser("disc"); p.add_argument("--dir", required=True); p.add_argument("--out", required=True)
    p.add_argument("--name", default="disc"); p.add_argument("--volume-id", default="FERRULE")
    p.add_argument("--audio-seconds", type=float, action="append", default=[])
    p.add_argument("--chd", action="store_true"); p.add_argument("--no-ecc", action="store_true")
    p = sub.add_parser("fixture"); p.add_argument("--out", required=True)
    a = ap.parse_args(argv)
    try:
        if a.cmd == "iso":
            make_iso(a.dir, a.out, a.volume_id)
        elif a.cmd == "raw":
            iso_to_raw(a.iso, a.out, a.mode == "mode2", not a.no_ecc)
        elif a.cmd == "audio":
            audio_track(a.out, a.seconds, a.freq, a.amp)
        elif a.cmd == "cue":
            write_cue(a.out, [tuple(t) for t in a.track])
        elif a.cmd == "chd":
            make_chd(a.cue, a.out, a.codecs)
        elif a.cmd == "disc":
            made = make_disc(a.dir, a.out, a.name, a.volume_id, a.audio_seconds, a.chd, not a.no_ecc)
            for k, v in made.items():
                print(f"{k}: {v}")
        elif a.cmd == "fixture":
            print(make_fixture(a.out))
    except (OSError, DiscError) as e:
        print(f"discmaker: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
