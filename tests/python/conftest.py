"""Shared fixtures of the Python module's tests.

Environment (set by ctest): PYTHONPATH holds the built module;
TABRIX_FOLDER_DUMP is the C++ helper that prints what the C++ interface
gives for a folder; TABRIX_FORGE the folder writer; TABRIX_SAMPLES_DIRS the
directories of genuine sample folders, separated by os.pathsep.
"""
import json
import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import forged  # noqa: E402
from forged import FORGE, FORGED, sha256  # noqa: E402,F401

DUMP = os.environ.get("TABRIX_FOLDER_DUMP")
SAMPLE_DIRS = [d for d in os.environ.get("TABRIX_SAMPLES_DIRS", "").split(os.pathsep) if d]


def sample_paths():
    """Every genuine sample folder file by name; a copy of one already found
    elsewhere is left out, another file of the same name gets its directory's
    name in front."""
    found, digests = {}, set()
    for d in SAMPLE_DIRS:
        if not os.path.isdir(d):
            continue
        for name in sorted(os.listdir(d)):
            if not name.endswith((".dbx", ".mbx")):
                continue
            path = os.path.join(d, name)
            digest = sha256(read_file(path))
            if digest in digests:
                continue
            digests.add(digest)
            key = name if name not in found else f"{os.path.basename(d)}/{name}"
            found[key] = path
    return found


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def forge(out, args):
    forged.forge(out, *args)
    return str(out)


def dump(path, kind=None, rejoin=True):
    """What the C++ interface gives for the folder at path."""
    if not DUMP:
        pytest.skip("TABRIX_FOLDER_DUMP is not set: no C++ view to compare with")
    args = [DUMP, *(["--kind", kind] if kind else []), *(["--rejoin"] if rejoin else []),
            str(path)]
    result = subprocess.run(args, capture_output=True, stdin=subprocess.DEVNULL, timeout=300)
    assert result.returncode in (0, 1), result.stderr
    return json.loads(result.stdout)


@pytest.fixture(scope="session")
def forged_dir(tmp_path_factory):
    return tmp_path_factory.mktemp("forged")


@pytest.fixture(scope="session")
def folders(forged_dir):
    """name -> path of every sample and forged folder."""
    paths = dict(sample_paths())
    if FORGE:
        for name, args in FORGED:
            paths[name] = forge(forged_dir / name, args)
    return paths


# Every folder the comparisons run on: the samples, then the forged ones.
FOLDER_NAMES = list(sample_paths()) + [name for name, _ in FORGED]


@pytest.fixture(params=FOLDER_NAMES)
def folder_path(request, folders):
    if request.param not in folders:
        pytest.skip(f"{request.param}: not there (no forge?)")
    return folders[request.param]
