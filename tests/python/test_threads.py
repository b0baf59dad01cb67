"""One folder's messages read from several Python threads at once give the
bytes one thread gives, whatever the source (a file object takes the GIL for
each of its reads while the others wait without it)."""
import concurrent.futures
import io

import pytest
import tabrix
from conftest import read_file, sha256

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
