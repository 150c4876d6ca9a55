"""The product's name and the folder of translated code, as ferrule/product.txt gives them."""
import re
from pathlib import Path

LAYOUT_FILE = Path(__file__).resolve().parent.parent / "product.txt"


def _read():
    values = {}
    for line in LAYOUT_FILE.read_text(encoding="utf-8").splitlines():
        m = re.fullmatch(r"\s*([a-z_]+)\s*=\s*(\S+)\s*", line)
        if m:
            values[m.group(1)] = m.group(2)
    return values


_VALUES = _read()
PRODUCT = _VALUES["product"]
GENERATED_DIR = _VALUES["generated_dir"]
