"""The scan runs without the GIL, reports progress, and stops for an
exception of the progress callback or for Ctrl-C."""
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest
import tabrix
from conftest import forge, read_file

# Big enough that a scan takes a second or more, sparse so that it costs no
# disk.
BIG = (4 << 30) - 1
BOUND = 60  # seconds: only against a hang


def grown_folder(tmp_path_factory, kind, size):
    """A small forged folder grown to size bytes with zeros after its messages."""
    path = tmp_path_factory.mktemp("grown") / f"grown.{kind}"
    forge(path, [kind, "--seed", "2", "--messages", "3", "--mix", "small"])
    os.truncate(path, size)
    return str(path)


@pytest.fixture(scope="module", params=["dbx", "mbx"])
def big_folder(request, tmp_path_factory):
    return grown_folder(tmp_path_factory, request.param, BIG)


@pytest.fixture(scope="module", params=["dbx", "mbx"])
def mid_folder(request, tmp_path_factory):
    """A scan of some hundred milliseconds."""
    return grown_folder(tmp_path_factory, request.param, 1 << 30)


@pytest.mark.parametrize("source", [str, read_file], ids=["path", "bytes"])
def test_progress_reports_count_up_within_one_total(folders, source):
    path = folders["one-message.dbx"]
    calls = []
    with tabrix.open(source(path), progress=lambda done, total: calls.append((done, total))):
        pass
    assert calls
    totals = {total for _, total in calls}
    assert len(totals) == 1 and totals.pop() >= os.path.getsize(path)
    done = [d for d, _ in calls]
    assert done == sorted(done) and done[-1] <= calls[0][1]


def test_an_exception_of_the_callback_stops_the_scan_and_comes_out(big_folder):
    calls = []

    class Stop(Exception):
        pass

    def progress(done, total):
        calls.append(done)
        raise Stop("enough")

    with pytest.raises(Stop, match="enough"):
        tabrix.open(big_folder, progress=progress)
    assert len(calls) == 1


def test_a_callback_that_returns_false_cancels(big_folder):
    calls = []

    def progress(done, total):
        calls.append(done)
        return None if len(calls) < 3 else False

    with pytest.raises(tabrix.Cancelled):
        tabrix.open(big_folder, progress=progress)
    assert len(calls) == 3 and calls[-1] < BIG


def test_other_threads_run_while_the_scan_does(mid_folder):
    stamps = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            stamps.append(time.monotonic())
            time.sleep(0.001)  # wakes only when it can have the GIL

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        start = time.monotonic()
        with tabrix.open(mid_folder):
            end = time.monotonic()
    finally:
        stop.set()
        ticker.join()
    # The other thread ran in the middle of the scan: the scan did not hold
    # the GIL.
    quarter = (end - start) / 4
    assert any(start + quarter < t < end - quarter for t in stamps)


CHILD = textwrap.dedent("""
    import sys, tabrix
    path, with_callback = sys.argv[1], sys.argv[2] == "1"
    last = [None]
    def progress(done, total):
        if last[0] is None:
            print("scanning", flush=True)
        last[0] = done
    print("ready", flush=True)
    try:
        tabrix.open(path, progress=progress if with_callback else None)
    except KeyboardInterrupt:
        with open("/proc/self/io") as f:
            read = dict(line.split(": ") for line in f.read().splitlines())["rchar"]
        print("interrupted", read, last[0], flush=True)
        raise
    print("finished", flush=True)
""")


def io_read(pid):
    with open(f"/proc/{pid}/io") as f:
        return int(dict(line.split(": ") for line in f.read().splitlines())["rchar"])


@pytest.mark.parametrize("with_callback", [False, True], ids=["no callback", "callback"])
def test_ctrl_c_interrupts_the_scan(big_folder, with_callback):
    child = subprocess.Popen([sys.executable, "-c", CHILD, big_folder, str(int(with_callback))],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    try:
        assert child.stdout.readline() == b"ready\n"
        if with_callback:
            assert child.stdout.readline() == b"scanning\n"
        # Well into the scan: it has read some of the zeros.
        start = io_read(child.pid)
        while io_read(child.pid) < start + (64 << 20):
            assert child.poll() is None
            time.sleep(0.002)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=BOUND)
    finally:
        child.kill()
        child.wait()
    assert child.returncode != 0
    assert err.rstrip().endswith(b"KeyboardInterrupt"), err
    words = out.split()
    assert words[0] == b"interrupted", out
    # It stopped early: far from all of the file was read.
    assert int(words[1]) < BIG // 2
    if with_callback:
        assert int(words[2]) < BIG // 2
