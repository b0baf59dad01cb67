"""What the Python tests share: the folder writer run on a folder (its
manifest read), the forged folders with damage of every kind the tests
compare on, and the digest they compare bytes by.

Import it with tests/support on sys.path. Environment: TABRIX_FORGE, the
folder writer (tabrix-forge); without it forge() skips the test.
"""
import hashlib
import json
import os
import subprocess
import unittest

FORGE = os.environ.get("TABRIX_FORGE")

# Forged folders: damage of every kind the forge makes, small enough to be
# quick. (name, forge arguments: the kind first)
FORGED = [
    ("clean.dbx", ["dbx", "--seed", "11", "--messages", "12", "--mix", "small"]),
    ("damaged.dbx", ["dbx", "--seed", "3", "--messages", "30", "--deleted", "4",
                     "--zero-sectors", "3", "--garbage-sectors", "2", "--carve-drop", "1000"]),
    ("fragmented.dbx", ["dbx", "--seed", "7", "--messages", "25", "--fragment", "0.4",
                        "--deleted", "3", "--carve-junk", "777", "--truncate", "3000"]),
    ("damaged.mbx", ["mbx", "--seed", "5", "--messages", "15", "--deleted", "3",
                     "--marker-in-text", "2", "--zero-sectors", "2", "--carve-junk", "300"]),
]


def forge(path, kind, *args, keep_manifest=True, cwd=None):
    """Writes a folder of `kind` (dbx or mbx) at `path` with the forge's
    `args`; returns its manifest. The manifest file (path + ".json") is
    removed unless keep_manifest, for a directory that is to hold folders
    only. Skips the test where the forge is not built (unittest's skip,
    which pytest takes too)."""
    if not FORGE:
        raise unittest.SkipTest("tabrix-forge is not built (TABRIX_FORGE is not set)")
    path = os.fspath(path)
    subprocess.run([FORGE, kind, path, *args], check=True, capture_output=True,
                   stdin=subprocess.DEVNULL, timeout=300, cwd=cwd)
    manifest_path = os.path.join(cwd or "", path) + ".json"
    with open(manifest_path, encoding="utf-8") as f:
        manifest = json.load(f)
    if not keep_manifest:
        os.remove(manifest_path)
    return manifest


def sha256(data):
    return hashlib.sha256(data).hexdigest()
