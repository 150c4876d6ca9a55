"""Progress reporting: one JSON object a line on standard output with --json-progress, readable
"ferrule: ..." lines otherwise.

The JSON lines are read by the setup host textually: keys and string values are written with no
white space between them ("event":"phase"), each line is a single line, and the event comes first.
"""
import json
import sys

MESSAGE_LIMIT = 239   # what the wizard shows of a message
ERROR_LIMIT = 479     # what the failure note keeps


def _one_line(text, limit):
    text = " ".join(str(text).split())
    return text if len(text) <= limit else text[:limit - 1] + "\u2026"


class Progress:
    def __init__(self, json_mode=False, out=None, err=None):
        self.json = json_mode
        self.out = out or sys.stdout
        self.err = err or sys.stderr
        self._last = None

    def _emit(self, obj):
        self.out.write(json.dumps(obj, ensure_ascii=False, separators=(",", ":")) + "\n")
        self.out.flush()

    def phase(self, phase, pct, message=""):
        """A step of a long job; pct is the fraction done (0 to 1), None when unknown."""
        message = _one_line(message or "", MESSAGE_LIMIT)
        key = (phase, None if pct is None else round(pct, 2), message)
        if key == self._last:
            return
        self._last = key
        if self.json:
            obj = {"event": "phase", "phase": phase}
            if pct is not None:
                obj["pct"] = round(max(0.0, min(1.0, pct)), 4)
            obj["message"] = message
            self._emit(obj)
        else:
            share = "    " if pct is None else f"{int(round(pct * 100)):3d}%"
            self.out.write(f"ferrule: [{share}] {message or phase}\n")
            self.out.flush()

    def log(self, message):
        message = _one_line(message, MESSAGE_LIMIT)
        if self.json:
            self._emit({"event": "log", "message": message})
        else:
            self.out.write(f"ferrule: {message}\n")
            self.out.flush()

    def error(self, message):
        message = _one_line(message, ERROR_LIMIT)
        if self.json:
            self._emit({"event": "error", "message": message})
        else:
            self.err.write(f"ferrule: error: {message}\n")
            self.err.flush()

    def result(self, message, **fields):
        """The last line of a successful run, with its figures."""
        if self.json:
            obj = {"event": "result", "message": _one_line(message, MESSAGE_LIMIT)}
            obj.update(fields)
            self._emit(obj)
        else:
            self.out.write(f"ferrule: {message}\n")
            for k, v in fields.items():
                if v not in ("", None):
                    self.out.write(f"ferrule:   {k} = {v}\n")
            self.out.flush()
