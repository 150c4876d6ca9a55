"""The files a translation read, for the depfile that makes the build translate again when one of
them changes (the seeds files and images a configuration names included)."""
import os

_read = []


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
