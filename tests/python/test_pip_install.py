"""`pip install .` into a fresh venv, offline (no package index, build
isolation on: the in-tree backend needs nothing from one), gives a module
that imports and reads a folder from outside the source tree."""
import os
import subprocess
import sys

import pytest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The interpreters to try: the one running the tests (Debian's), and any
# others given (os.pathsep between them).
PYTHONS = [sys.executable] + [p for p in os.environ.get("TABRIX_PIP_PYTHONS", "").split(
    os.pathsep) if p]

CHILD = """
import sys, tabrix
with tabrix.open(sys.argv[1]) as folder:
    print(len(folder), folder[0].size)
print(len(tabrix.recover(sys.argv[1])[0].messages))
print(tabrix.__file__)
"""


def clean_env(**extra):
    """Nothing that points at the build tree or preloads a sanitizer."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "LD_PRELOAD", "LD_LIBRARY_PATH", "ASAN_OPTIONS",
                        "PIP_INDEX_URL", "PIP_EXTRA_INDEX_URL", "PIP_FIND_LINKS")}
    env.update(extra)
    return env


@pytest.mark.parametrize("python", PYTHONS)
def test_pip_install_into_a_fresh_venv(tmp_path, python, folders):
    venv = tmp_path / "venv"
    subprocess.run([python, "-m", "venv", str(venv)], check=True, timeout=120)
    pip = subprocess.run(
        [str(venv / "bin" / "python"), "-m", "pip", "install", "--no-index",
         "--disable-pip-version-check", SOURCE],
        env=clean_env(CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL",
                                                                "4")),
        cwd=tmp_path, capture_output=True, text=True, timeout=900)
    assert pip.returncode == 0, pip.stdout + pip.stderr
    result = subprocess.run([str(venv / "bin" / "python"), "-c", CHILD,
                             folders["one-message.dbx"]],
                            env=clean_env(), cwd=tmp_path, capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 0, result.stderr
    counts, recovered, module = result.stdout.splitlines()
    assert counts == "1 2710"
    assert recovered == "1"  # the tool's run, with its libraries in the wheel
    assert module.startswith(str(venv) + os.sep)
