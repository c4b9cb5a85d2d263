#!/usr/bin/env python3
"""Lays out the seed corpus of every fuzz target.

    seeds.py OUT_DIR [CORPUS_DIR]

OUT_DIR/<target>/ gets the public suites' files whose EXPECT.tsv names that
target's format, the pictures under tests/data that the tests read, and the
kept crash reproducers under tests/data/crashers/<target>/. The "load" target
(every decoder in turn) gets all of them. Files are linked, not copied.
"""
import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "data"

# EXPECT.tsv format column, or a tests/data folder -> fuzz target.
TARGET_OF = {
    "bmp": "bmp", "jpeg": "jpeg", "ico": "ico", "gif": "gif", "png": "png",
    "tiff": "tiff", "mng": "mng", "jng": "mng", "tga": "tga", "pcx": "pcx",
    "wbmp": "wbmp", "jp2": "jp2", "j2k": "jpc", "pgx": "pgx", "pnm": "pnm",
    "ras": "ras", "raw": "raw",
    "webp": "webp", "avif": "avif", "heif": "heif", "jxl": "jxl",
}
# Reference decodes and generator scripts beside the fixtures are not pictures.
NOT_PICTURES = {".rgba", ".py", ".sh", ".md"}
# Larger seeds only slow every execution down; camera raw has no small one.
MAX_SEED_BYTES = 1 << 20

# Formats with no public suite: the headers the reader recognises.
MADE_SEEDS = {
    "wmf": {
        "placeable.wmf": bytes.fromhex("d7cdc69a0000000000004000400060000000000031b1")
        + bytes.fromhex("010009000003220000000100050000000000") + bytes(16),
        "plain.wmf": bytes.fromhex("010009000003220000000100050000000000") + bytes(16),
        "header.emf": bytes.fromhex("01000000") + bytes(36) + b" EMF" + bytes(48),
    },
    "ska": {"any.ska": bytes(range(64))},
}


def add(out: Path, target: str, source: Path, name: str) -> None:
    if source.stat().st_size > MAX_SEED_BYTES and target != "raw":
        return
    for t in {target, "load"}:
        folder = out / t
        folder.mkdir(parents=True, exist_ok=True)
        link = folder / name
        if not link.exists():
            os.symlink(source.resolve(), link)


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = Path(sys.argv[1])
    corpus = Path(sys.argv[2]) if len(sys.argv) > 2 else ROOT.parent / "shared" / "corpus"

    for expect in sorted(corpus.glob("*/EXPECT.tsv")):
        suite = expect.parent
        for line in expect.read_text(encoding="utf-8").splitlines():
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            target = TARGET_OF.get(fields[2]) if len(fields) > 2 else None
            source = suite / fields[0]
            if target and source.is_file():
                add(out, target, source, f"{suite.name}-{fields[0].replace('/', '-')}")

    for folder in sorted(p for p in DATA.iterdir() if p.is_dir()):
        target = TARGET_OF.get(folder.name)
        if target:
            for source in sorted(folder.iterdir()):
                if source.is_file() and source.suffix not in NOT_PICTURES:
                    add(out, target, source, f"data-{source.name}")

    crashers = DATA / "crashers"
    if crashers.is_dir():
        for folder in sorted(p for p in crashers.iterdir() if p.is_dir()):
            for source in sorted(folder.iterdir()):
                add(out, folder.name, source, f"crasher-{source.name}")

    made = out / ".made"
    for target, files in MADE_SEEDS.items():
        for name, content in files.items():
            made.mkdir(parents=True, exist_ok=True)
            (made / f"{target}-{name}").write_bytes(content)
            add(out, target, made / f"{target}-{name}", name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
