"""One folder's messages read from several Python threads at once give the
bytes one thread gives, whatever the source (a file object takes the GIL for
each of its reads while the others wait without it)."""
import concurrent.futures
import errno
import io
import subprocess
import sys
import threading
import time

import pytest
import tabrix
from conftest import read_file, sha256

SECTOR = 512

SOURCES = [("path", lambda path: path), ("bytes", read_file),
           ("BytesIO", lambda path: io.BytesIO(read_file(path)))]


@pytest.mark.parametrize("make", [m for _, m in SOURCES], ids=[n for n, _ in SOURCES])
def test_reads_from_threads_agree_with_one_thread(folder_path, make):
    with tabrix.open(make(folder_path)) as folder:
        one = [(sha256(m.data()), m.damage) for m in folder]

        def read_all(round_):
            # Each thread walks the list from another place.
            order = list(range(len(folder)))
            shift = round_ % max(1, len(order))
            return {i: (sha256(folder[i].data()), folder[i].damage)
                    for i in order[shift:] + order[:shift]}

        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            results = list(pool.map(read_all, range(16)))
    for got in results:
        assert [got[i] for i in range(len(one))] == one


class YieldingFile(io.BytesIO):
    """A file object whose reads let other threads run halfway through, as a
    file object written in Python does, with `bad` sectors that fail as a
    medium's do."""

    def __init__(self, data, bad=()):
        super().__init__(data)
        self.bad = set(bad)

    def read(self, n=-1):
        time.sleep(0)  # another thread takes the GIL here, inside the library's read
        start = self.tell()
        end = len(self.getbuffer()) if n is None or n < 0 else start + n
        if any(start < (s + 1) * SECTOR and s * SECTOR < end for s in self.bad):
            raise OSError(errno.EIO, "Input/output error")
        return super().read(n)


def damaged_data(folders):
    if "damaged.dbx" not in folders:
        pytest.skip("no forged folder (no forge?)")
    return read_file(folders["damaged.dbx"])


# In a process of its own: a deadlock there is a timeout here, not a test
# run that never ends.
CALLS_FROM_THREADS = r"""
import io, sys, threading, time
import tabrix

class YieldingFile(io.BytesIO):
    def read(self, n=-1):
        time.sleep(0)
        return super().read(n)

data = open(sys.argv[1], "rb").read()
with tabrix.open(YieldingFile(data)) as folder:
    n = len(folder)
    def segments():
        for _ in range(10):
            for i in range(n):
                folder[i].segments
    def reads():
        for _ in range(10):
            for i in range(n):
                folder[i].read(0, 4096)
    def damage():
        for _ in range(3):
            for m in folder:
                m.damage, m.padding
    threads = ([threading.Thread(target=segments) for _ in range(4)] +
               [threading.Thread(target=reads) for _ in range(4)] +
               [threading.Thread(target=damage) for _ in range(2)])
    for t in threads:
        t.start()
    for t in threads:
        t.join()
print("done")
"""


def test_segments_reads_and_damage_from_threads_over_a_file_object_end(folders):
    # A call that held the GIL while the library read the file object would
    # wait for the thread reading it, which waits for the GIL.
    path = folders.get("damaged.dbx")
    if path is None:
        pytest.skip("no forged folder (no forge?)")
    result = subprocess.run([sys.executable, "-c", CALLS_FROM_THREADS, path],
                            capture_output=True, timeout=240)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == b"done"


def test_closing_while_other_threads_use_the_folder_is_safe(folders):
    data = damaged_data(folders)
    with tabrix.open(data) as clean:
        longest = max(clean, key=lambda m: m.size)
        bad = [longest.segments[0].offset // SECTOR + 1]
        expected = {m.index: sha256(m.data()) for m in clean}

    def use(folder, what, errors, taken):
        try:
            while True:
                if what == "unreadable":
                    folder.unreadable
                elif what == "segments":
                    for m in folder:
                        m.segments
                elif what == "damage":
                    for i in range(len(folder)):
                        folder[i].damage
                else:
                    for m in folder:
                        taken.append(m)
                        m.read()
        except ValueError as e:  # the folder was closed: the one way out
            if "closed" not in str(e):
                errors.append(e)
        except Exception as e:  # noqa: BLE001: anything else is the failure
            errors.append(e)

    for round_ in range(20):
        folder = tabrix.open(YieldingFile(data, bad))
        errors, taken = [], []
        threads = [threading.Thread(target=use, args=(folder, what, errors, taken))
                   for what in ("unreadable", "segments", "damage", "read") * 2]
        for t in threads:
            t.start()
        time.sleep(0.002 * (round_ % 5))
        folder.close()
        for t in threads:
            t.join(timeout=120)
        assert not any(t.is_alive() for t in threads)
        assert errors == []
        # What was taken before the close still reads: it holds the source.
        for m in taken[:5]:
            if not any(s.offset is not None and s.offset < (b + 1) * SECTOR and
                       b * SECTOR < s.offset + s.length for s in m.segments for b in bad):
                assert sha256(m.data()) == expected[m.index]
