"""File objects as sources: how their failures and odd reads reach the
library."""
import errno
import io

import pytest
import tabrix
from conftest import dump, read_file, sha256

SECTOR = 512


class FailingFile(io.BytesIO):
    """Raises make_error() for every read that overlaps one of the sectors;
    counts those reads."""

    def __init__(self, data, sectors, make_error):
        super().__init__(data)
        self.bad = set(sectors)
        self.make_error = make_error
        self.asked = 0

    def read(self, n=-1):
        start = self.tell()
        end = len(self.getbuffer()) if n is None or n < 0 else start + n
        if any(start < (s + 1) * SECTOR and s * SECTOR < end for s in self.bad):
            self.asked += 1
            raise self.make_error()
        return super().read(n)


def zeroed(data, sectors):
    out = bytearray(data)
    for s in sectors:
        out[s * SECTOR:(s + 1) * SECTOR] = bytes(len(out[s * SECTOR:(s + 1) * SECTOR]))
    return bytes(out)


def views(folder):
    return [(m.index, m.kind, m.size, list(m.segments), sha256(m.data())) for m in folder]


def inner_sectors(folder, data):
    """Two sectors inside the longest message's bytes, away from the file's start."""
    m = max(folder, key=lambda m: m.size)
    first = m.segments[len(m.segments) // 2]
    s = (first.offset + SECTOR - 1) // SECTOR
    return [s, s + 3] if (s + 4) * SECTOR < len(data) else [s]


def media_errors():
    return [lambda: OSError(errno.EIO, "Input/output error"), lambda: OSError("flaky device")]


@pytest.mark.parametrize("make_error", media_errors(), ids=["EIO", "no errno"])
def test_a_media_error_reads_as_zeros_marked_unreadable_and_is_asked_once(folders, make_error):
    data = read_file(folders.get("damaged.dbx", folders["one-message.dbx"]))
    with tabrix.open(data) as clean:
        bad = inner_sectors(clean, data)
    with tabrix.open(zeroed(data, bad)) as reference:
        expected = views(reference)
    source = FailingFile(data, bad, make_error)
    with tabrix.open(source) as folder:
        assert folder.unreadable == [(s * SECTOR, SECTOR) for s in bad]
        asked_by_scan = source.asked
        assert views(folder) == expected
        assert views(folder) == expected
        # Each bad sector failed once on its own; never asked again.
        assert source.asked == asked_by_scan
        marked = [d for m in folder for d in m.damage if d.cause == "unreadable"]
        assert marked and all(d.known for d in marked)
        assert sum(d.length for d in marked) >= SECTOR


def test_another_os_error_reads_as_zeros_and_is_asked_again(folders):
    data = read_file(folders.get("damaged.dbx", folders["one-message.dbx"]))
    with tabrix.open(data) as clean:
        bad = inner_sectors(clean, data)
    with tabrix.open(zeroed(data, bad)) as reference:
        expected = views(reference)
    source = FailingFile(data, bad, lambda: OSError(errno.EAGAIN, "try again"))
    with tabrix.open(source) as folder:
        assert folder.unreadable == []
        assert views(folder) == expected
        asked = source.asked
        assert views(folder) == expected
        assert source.asked > asked


@pytest.mark.parametrize("make_error", [lambda: ValueError("I/O operation on closed file"),
                                        lambda: KeyError("a fault of the file object")],
                         ids=["ValueError", "KeyError"])
def test_any_other_exception_comes_out_of_the_call(folders, make_error):
    data = read_file(folders["one-message.dbx"])
    with pytest.raises(type(make_error())) as caught:
        tabrix.open(FailingFile(data, [0], make_error))
    assert not isinstance(caught.value, tabrix.Error)

    # The same for a read after the scan: the failing sector's message
    # bytes come out as the exception, not as zeros.
    source = FailingFile(data, [], make_error)
    with tabrix.open(source) as folder:
        m = max(folder, key=lambda m: m.size)
        source.bad = {m.segments[-1].offset // SECTOR}
        with pytest.raises(type(make_error())):
            m.data()
        source.bad = set()
        assert m.data() == data_of(data, m)  # the file object works again


def data_of(data, m):
    return b"".join(data[s.offset:s.offset + s.length] for s in m.segments)


class Trickle(io.BytesIO):
    """At most 97 bytes a read, as a pipe or a socket may give."""

    def read(self, n=-1):
        return super().read(97 if n is None or n < 0 else min(n, 97))


class Greedy(io.BytesIO):
    """More than asked."""

    def read(self, n=-1):
        return super().read(-1 if n is None or n < 0 else n + 100)


class ByteArrays(io.BytesIO):
    def read(self, n=-1):
        return bytearray(super().read(n))


@pytest.mark.parametrize("kind", [Trickle, Greedy, ByteArrays])
def test_odd_but_sound_reads_give_what_the_path_gives(folder_path, kind):
    expected = dump(folder_path)
    with tabrix.open(kind(read_file(folder_path))) as folder:
        assert [(m.index, m.kind, m.size, sha256(m.data())) for m in folder] == [
            (e["index"], e["kind"], e["size"], e["sha256"]) for e in expected["messages"]]


class TextReads(io.BytesIO):
    def read(self, n=-1):
        return super().read(n).decode("latin-1")


def test_a_read_that_gives_text_raises_type_error(folders):
    with pytest.raises(TypeError):
        tabrix.open(TextReads(read_file(folders["one-message.dbx"])))
