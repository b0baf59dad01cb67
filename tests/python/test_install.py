"""An install under any prefix gives a module that imports from there and
loads the library installed beside it."""
import json
import os
import subprocess
import sys

import pytest

BUILD = os.environ.get("TABRIX_BUILD_DIR")
CMAKE = os.environ.get("TABRIX_CMAKE", "cmake")
PLACE = os.environ.get("TABRIX_PYTHON_INSTALL_DIR")

CHILD = """
import json, sys, tabrix
with tabrix.open(sys.argv[1]) as folder:
    print(len(folder), folder[0].size)
print(tabrix.__file__)
with open("/proc/self/maps") as maps:
    print(json.dumps(sorted({line.split()[-1] for line in maps if "libtabrix" in line})))
"""


@pytest.mark.skipif(not BUILD or not PLACE, reason="TABRIX_BUILD_DIR and "
                    "TABRIX_PYTHON_INSTALL_DIR are not set: no build tree to install")
def test_a_staged_install_imports_and_reads(tmp_path, folders):
    stage = tmp_path / "stage"
    subprocess.run([CMAKE, "--install", BUILD, "--prefix", str(stage)], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=120)
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(stage / PLACE)
    result = subprocess.run([sys.executable, "-c", CHILD, folders["one-message.dbx"]],
                            env=env, capture_output=True, text=True, cwd=tmp_path, timeout=60)
    assert result.returncode == 0, result.stderr
    counts, module, libraries = result.stdout.splitlines()
    assert counts == "1 2710"
    assert module.startswith(str(stage / PLACE) + os.sep)
    libraries = json.loads(libraries)
    assert libraries and all(lib.startswith(str(stage) + os.sep) for lib in libraries)
