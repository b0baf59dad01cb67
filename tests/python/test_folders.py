"""Folders read through the Python module give what the C++ interface gives,
whatever kind of source the bytes come from."""
import contextlib
import email.message
import email.policy
import gc
import io
import os
import pathlib
import struct
import subprocess
import sys
import weakref

import pytest
import tabrix
from conftest import dump, read_file, sha256


def message_view(m):
    return {
        "index": m.index,
        "kind": m.kind,
        "size": m.size,
        "padding": m.padding,
        "sha256": sha256(m.data()),
        "segments": [list(s) for s in m.segments],
        "damage": [list(d) for d in m.damage],
        "rejoined_into": m.rejoined_into,
    }


# How a test hands the folder's bytes to tabrix.open: (name, maker(path, stack)).
SOURCES = [
    ("str path", lambda path, stack: str(path)),
    ("pathlib path", lambda path, stack: pathlib.Path(path)),
    ("bytes", lambda path, stack: read_file(path)),
    ("bytearray", lambda path, stack: bytearray(read_file(path))),
    ("memoryview", lambda path, stack: memoryview(read_file(path))),
    ("memoryview slice", lambda path, stack: memoryview(b"x" + read_file(path))[1:]),
    ("BytesIO", lambda path, stack: io.BytesIO(read_file(path))),
    ("buffered file", lambda path, stack: stack.enter_context(open(path, "rb"))),
    ("raw file", lambda path, stack: stack.enter_context(open(path, "rb", buffering=0))),
]


@pytest.mark.parametrize("make", [m for _, m in SOURCES], ids=[n for n, _ in SOURCES])
def test_every_source_gives_what_the_cpp_interface_gives(folder_path, make):
    expected = dump(folder_path)
    with contextlib.ExitStack() as stack:
        with tabrix.open(make(folder_path, stack)) as folder:
            assert folder.kind == expected["kind"]
            assert folder.summary == expected["summary"]
            assert len(folder) == len(expected["messages"])
            assert [message_view(m) for m in folder] == expected["messages"]
            assert folder.unreadable == []


@pytest.mark.parametrize("kind", ["dbx", "mbx"])
def test_a_forced_kind_gives_what_the_cpp_interface_gives(folder_path, kind):
    expected = dump(folder_path, kind=kind)
    if "error" in expected:
        with pytest.raises(tabrix.NotAFolderError) as caught:
            tabrix.open(folder_path, kind=kind)
        assert str(caught.value) == expected["words"]
        return
    with tabrix.open(folder_path, kind=kind) as folder:
        assert folder.kind == kind
        assert [message_view(m) for m in folder] == expected["messages"]


def test_rejoined_chains_give_what_the_cpp_interface_gives(folder_path):
    expected = dump(folder_path, rejoin=True)
    with tabrix.open(read_file(folder_path), rejoin=True) as folder:
        assert folder.summary == expected["summary"]
        assert [message_view(m) for m in folder] == expected["messages"]


def longest_message(folder):
    return max(folder, key=lambda m: (len(m.segments), m.size))


def test_reads_at_any_position_are_slices_of_the_whole(folders):
    with tabrix.open(folders["one-message.dbx"]) as folder:
        m = longest_message(folder)
        assert len(m.segments) > 1
        whole = m.data()
        assert len(whole) == m.size
        # Around every segment's edge within the message, and the ends.
        edges, at = [], 0
        for s in m.segments:
            at += s.length
            edges.append(at)
        for pos in sorted({0, 1, *edges[:-1], m.size - 1}):
            for n in (0, 1, 2, 511, 512, 513, m.size):
                assert m.read(pos, n) == whole[pos:pos + n], (pos, n)
            assert m.read(pos) == whole[pos:]
        assert bytes(m) == whole


@pytest.mark.parametrize("position", [lambda size: size, lambda size: size + 1,
                                      lambda size: 1 << 62])
def test_a_read_at_or_past_the_end_gives_no_bytes(folders, position):
    with tabrix.open(folders["one-message.dbx"]) as folder:
        m = folder[0]
        assert m.read(position(m.size), 10) == b""


def test_a_negative_read_position_is_refused(folders):
    with tabrix.open(folders["one-message.dbx"]) as folder:
        with pytest.raises(ValueError):
            folder[0].read(-1, 10)


def test_email_parses_the_message_with_the_default_policy(folders):
    with tabrix.open(folders["one-message.dbx"]) as folder:
        m = folder[0]
        parsed = m.email()
        assert isinstance(parsed, email.message.EmailMessage)
        assert parsed.as_bytes() == email.message_from_bytes(
            m.data(), policy=email.policy.default).as_bytes()
        assert parsed["subject"]


def test_indexing_like_a_sequence(folder_path):
    with tabrix.open(folder_path) as folder:
        n = len(folder)
        assert [m.index for m in folder] == list(range(n))
        assert folder[-1].index == n - 1
        assert folder[-n].index == 0
        for bad in (n, -n - 1):
            with pytest.raises(IndexError):
                folder[bad]


def test_messages_outlive_a_closed_folder_and_their_buffer(folders):
    data = bytearray(read_file(folders["one-message.dbx"]))
    expected = sha256(bytes(data))
    with tabrix.open(memoryview(data)) as folder:
        message = folder[0]
        whole = message.data()
        # The library reads the buffer in place: it must not move meanwhile.
        with pytest.raises(BufferError):
            data.extend(b"more")
    assert folder.closed
    for use in (len, lambda f: f[0], iter):
        with pytest.raises(ValueError):
            use(folder)
    del folder
    gc.collect()
    assert message.data() == whole
    assert sha256(bytes(data)) == expected
    with pytest.raises(BufferError):
        data.extend(b"more")
    del message
    gc.collect()
    data.extend(b"more")  # nothing holds it now


def test_a_buffer_dropped_by_its_owner_is_kept_by_the_folder(folders):
    expected = dump(folders["one-message.dbx"])["messages"]
    data = read_file(folders["one-message.dbx"])
    folder = tabrix.open(bytearray(data))  # the only reference is the folder's
    gc.collect()
    assert [message_view(m) for m in folder] == expected


@pytest.mark.parametrize("failure", [None, ValueError, KeyboardInterrupt])
def test_a_dropped_folder_lets_go_of_its_file_object(folders, failure):
    data = read_file(folders["one-message.dbx"])

    class Source(io.BytesIO):
        fail = None

        def read(self, n=-1):
            if self.fail:
                raise self.fail("from the file object")
            return super().read(n)

    source = Source(data)
    watch = weakref.ref(source)
    folder = tabrix.open(source)
    message = folder[0]
    message.data()
    message.damage
    source.fail = failure
    if failure:
        with pytest.raises(failure):
            folder[0].data()
    del source, folder, message
    gc.collect()
    assert watch() is None


def test_the_readme_example_runs_on_the_sample():
    root = pathlib.Path(__file__).resolve().parents[2]
    result = subprocess.run([sys.executable, str(root / "python" / "README-example.py")],
                            cwd=root, capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "dbx 1 messages"
    assert lines[1] == "0 blocks 2710 bytes in 6 segments"
    assert lines[-1].startswith("  Subject: ")


# A folder of n bytes costs at most 2n + 64 MiB (a .dbx n/4 + 64 MiB),
# interpreter and all, however many records its bytes are forged to hold;
# measured in a process of its own, and not under a sanitizer, whose own
# memory is no measure of the module's.
HOSTILE_OPEN = r"""
import resource, sys, tabrix
source = sys.argv[1] if sys.argv[2] == "path" else open(sys.argv[1], "rb")
folder = tabrix.open(source)
kinds = sorted({folder[i].kind for i in range(0, len(folder), 4099)})
print(len(folder), ",".join(kinds), resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


@pytest.mark.parametrize("shape", ["markers.mbx", "chains.dbx"])
@pytest.mark.parametrize("how", ["path", "file object"])
def test_a_hostile_folder_opens_in_bounded_memory(tmp_path, shape, how):
    size = 4 << 20
    if shape == "markers.mbx":  # 00 7F 00 7F: a record marker every second byte
        data, count, kinds, bound = b"\x00\x7f\x00\x7f" * (size // 4), size // 2 - 1, "empty", 2 * size
    else:  # a chain of one block every 34 bytes: more than the index keeps
        text = b"Subject: hi\r\n\r\nxy"
        block = struct.pack("<IIII", 0, 512, len(text), 0) + text
        data = block * (size // len(block))
        count, kinds, bound = len(data) // 64 + 4096, "blocks", size // 4
    path = tmp_path / shape
    path.write_bytes(data)
    result = subprocess.run([sys.executable, "-c", HOSTILE_OPEN, str(path), how],
                            capture_output=True, timeout=600)
    assert result.returncode == 0, result.stderr
    found, seen, peak_kib = result.stdout.split()
    assert int(found) == count
    assert seen.decode() == kinds
    if "asan" not in os.environ.get("LD_PRELOAD", ""):
        assert int(peak_kib) * 1024 <= bound + (64 << 20)
