"""The files a translation read, for the depfile that makes the build translate again when one of
them changes (the seeds files and images a configuration names included)."""
import os
import stat

_read = []

_KINDS = ((stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a named pipe (FIFO)"), (stat.S_ISSOCK, "a socket"),
          (stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"))


def not_a_file(path):
    """Why path cannot be read as an input file (a pipe or a device would hold the read for ever,
    or never end it), as "it is a named pipe (FIFO), not a regular file"; None for a regular file
    and for a path that cannot be looked at (the read that follows says why)."""
    try:
        mode = os.stat(path).st_mode
    except (OSError, ValueError):
        return None
    if stat.S_ISREG(mode):
        return None
    kind = next((name for test, name in _KINDS if test(mode)), "not a regular file")
    return f"it is {kind}, not a regular file"


def note(path):
    """Records a file that was read (or looked for: a missing one that appears later counts)."""
    p = os.path.abspath(path)
    if p not in _read:
        _read.append(p)


def recorded():
    """The files recorded so far, in the order they were first read (a later translation of the
    same job depends on what the earlier ones read too: a superset is safe)."""
    return list(_read)


def depfile_text(target, paths):
    """A Makefile-style depfile: one target and its inputs, spaces and '#' escaped."""
    def esc(p):
        return p.replace("\\", "/").replace(" ", "\\ ").replace("#", "\\#").replace("$", "$$")
    return esc(str(target)) + ":" + "".join(f" \\\n  {esc(str(p))}" for p in paths) + "\n"
