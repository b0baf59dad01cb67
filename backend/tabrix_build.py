"""The build backend for `pip install .` (the hooks pip calls, PEP 517):
the module built with CMake for the interpreter that runs this backend,
packed into a wheel with the library it loads beside it.

Pure Python and the standard library only: it installs offline. What the
build needs is a C++17 compiler, CMake, this Python's headers and pybind11
where CMake finds it (Debian's pybind11-dev, a pybind11 importable here, or
-Dpybind11_DIR in CMAKE_ARGS). Environment: CMAKE (the cmake to run),
CMAKE_ARGS (more configure options), CMAKE_BUILD_PARALLEL_LEVEL (jobs).
"""
import base64
import csv
import hashlib
import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAME = "tabrix"
# What the wheel's layout calls the library's directory (python/CMakeLists.txt).
LIBS = "tabrix.libs"


def _version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(\s*tabrix\s+VERSION\s+([0-9.]+)", f.read())
    if not found:
        raise RuntimeError("CMakeLists.txt: no project(tabrix VERSION ...)")
    return found.group(1)


def _tag():
    """python-abi-platform of a wheel for this interpreter."""
    major, minor = sys.version_info[:2]
    if sys.implementation.name == "cpython":
        python = f"cp{major}{minor}"
        abi = python + ("t" if sysconfig.get_config_var("Py_GIL_DISABLED") else "")
        abi += "d" if hasattr(sys, "gettotalrefcount") else ""
    else:
        soabi = sysconfig.get_config_var("SOABI") or f"{sys.implementation.name}{major}{minor}"
        python = sys.implementation.name[:2] + f"{major}{minor}"
        abi = re.sub(r"[^A-Za-z0-9]", "_", soabi)
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return f"{python}-{abi}-{platform}"


def _metadata(version):
    return (f"Metadata-Version: 2.1\nName: {NAME}\nVersion: {version}\n"
            "Summary: Recovers mail from damaged .dbx and .mbx folder files\n"
            "Requires-Python: >=3.7\n")


def _cmake():
    return os.environ.get("CMAKE") or shutil.which("cmake") or "cmake"


def _pybind11_options():
    """-Dpybind11_DIR where a pybind11 is importable here and CMake might
    not find it by itself."""
    try:
        import pybind11  # noqa: F401 (a pybind11 of this interpreter, if any)
        return [f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"]
    except (ImportError, AttributeError):
        return []


def _build(stage, build_dir):
    """Configures and builds the module for this interpreter in build_dir,
    and installs the wheel's layout into stage."""
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    configure = [
        _cmake(), "-S", ROOT, "-B", build_dir, *generator, "-DCMAKE_BUILD_TYPE=Release",
        # The module with the tool's run under it (tabrix.recover); of the
        # rest, only what that needs is built. CMAKE_ARGS=-DTABRIX_BUILD_TOOLS=OFF
        # gives the module without tabrix.recover, for a machine without the
        # tool's libraries.
        "-DTABRIX_BUILD_PYTHON=ON", "-DTABRIX_PYTHON_WHEEL=ON", "-DTABRIX_BUILD_TESTS=OFF",
        f"-DPython_EXECUTABLE={sys.executable}", *_pybind11_options(),
        *shlex.split(os.environ.get("CMAKE_ARGS", "")),
    ]
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
    for command in (configure,
                    [_cmake(), "--build", build_dir, "--target", "tabrix_python", "-j", jobs],
                    [_cmake(), "--install", build_dir, "--component", "python_wheel",
                     "--prefix", stage]):
        print("tabrix_build:", " ".join(shlex.quote(c) for c in command), flush=True)
        # Its output goes to pip's log; our stdout is pip's to read.
        subprocess.run(command, check=True, stdout=sys.stderr)


def _files(stage):
    """(path in the wheel, file) for everything staged. A file that a
    symbolic link names is stored once, under the link's name (the name the
    loader asks for): a wheel holds no links."""
    linked = set()
    entries = []
    for directory, _, names in os.walk(stage):
        for name in sorted(names):
            path = os.path.join(directory, name)
            if os.path.islink(path):
                linked.add(os.path.realpath(path))
            entries.append(path)
    for path in entries:
        if not os.path.islink(path) and os.path.realpath(path) in linked:
            continue
        yield os.path.relpath(path, stage).replace(os.sep, "/"), os.path.realpath(path)


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return [name, f"sha256={digest}", str(len(data))]


def _pack(stage, wheel_directory, version):
    tag = _tag()
    dist_info = f"{NAME}-{version}.dist-info"
    wheel_name = f"{NAME}-{version}-{tag}.whl"
    records = []
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w",
                         zipfile.ZIP_DEFLATED) as wheel:
        def add(name, data, executable=False):
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if executable else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
            records.append(_record_line(name, data))

        for name, path in _files(stage):
            with open(path, "rb") as f:
                add(name, f.read(), executable=os.access(path, os.X_OK))
        add(f"{dist_info}/METADATA", _metadata(version).encode())
        add(f"{dist_info}/WHEEL",
            (f"Wheel-Version: 1.0\nGenerator: tabrix_build\nRoot-Is-Purelib: false\n"
             f"Tag: {tag}\n").encode())
        add(f"{dist_info}/top_level.txt", f"{NAME}\n".encode())
        text = io.StringIO()
        writer = csv.writer(text, lineterminator="\n")
        writer.writerows(records)
        writer.writerow([f"{dist_info}/RECORD", "", ""])
        info = zipfile.ZipInfo(f"{dist_info}/RECORD", date_time=(1980, 1, 1, 0, 0, 0))
        info.external_attr = 0o644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        wheel.writestr(info, text.getvalue())
    return wheel_name


# --- the hooks ------------------------------------------------------------------

def get_requires_for_build_wheel(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    """config_settings: build-dir, a build tree to keep between runs (else
    a temporary one)."""
    version = _version()
    settings = config_settings or {}
    with tempfile.TemporaryDirectory(prefix="tabrix-wheel.") as scratch:
        build_dir = settings.get("build-dir") or os.path.join(scratch, "build")
        stage = os.path.join(scratch, "stage")
        _build(stage, os.path.abspath(build_dir))
        return _pack(stage, wheel_directory, version)
