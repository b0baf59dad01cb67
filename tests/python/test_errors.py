"""What cannot be opened as a folder raises the module's exception types,
with the library's words, and never blocks or crashes."""
import errno
import io
import os

import pytest
import tabrix
from conftest import dump, read_file


def missing(tmp_path):
    return str(tmp_path / "no such folder.dbx")


def directory(tmp_path):
    return str(tmp_path)


def fifo(tmp_path):
    # No writer ever opens it: opening it to read would block.
    path = tmp_path / "pipe.dbx"
    os.mkfifo(path)
    return str(path)


def text_file(tmp_path):
    path = tmp_path / "notes.dbx"
    path.write_text("Nothing but a few lines of text.\n" * 40)
    return str(path)


def empty_file(tmp_path):
    path = tmp_path / "empty.mbx"
    path.write_bytes(b"")
    return str(path)


# (maker of a path, the exception type, the other built-in type it is)
BY_PATH = [
    (missing, tabrix.OpenError, OSError),
    (directory, tabrix.OpenError, OSError),
    (fifo, tabrix.OpenError, OSError),
    (text_file, tabrix.NotAFolderError, ValueError),
    (empty_file, tabrix.NotAFolderError, ValueError),
]


@pytest.mark.parametrize("make,error,builtin", BY_PATH, ids=[c[0].__name__ for c in BY_PATH])
def test_a_path_that_is_no_folder_raises_the_librarys_words(tmp_path, make, error, builtin):
    path = make(tmp_path)
    expected = dump(path)
    with pytest.raises(error) as caught:
        tabrix.open(path)
    assert isinstance(caught.value, tabrix.Error)
    assert isinstance(caught.value, builtin)
    assert str(caught.value) == expected["words"]


@pytest.mark.parametrize("source", [b"", b"hello", bytes(4096), io.BytesIO(b"x" * 10000)],
                         ids=["empty bytes", "short bytes", "zeros", "text in BytesIO"])
def test_bytes_that_are_no_folder_raise_not_a_folder(source):
    with pytest.raises(tabrix.NotAFolderError):
        tabrix.open(source)


def test_a_forced_kind_is_read_as_that_kind_even_when_nothing_is_found(folders):
    # Forcing a kind never refuses: the folder of that kind is empty.
    with tabrix.open(read_file(folders["one-message.dbx"]), kind="mbx") as folder:
        assert folder.kind == "mbx"
        assert len(folder) == 0


def test_a_missing_path_says_its_error_number(tmp_path):
    with pytest.raises(tabrix.OpenError) as caught:
        tabrix.open(str(tmp_path / "missing.dbx"))
    assert caught.value.errno == errno.ENOENT


def closed_file(tmp_path):
    f = open(text_file(tmp_path), "rb")
    f.close()
    return f


def pipe_reader(tmp_path):
    read_end, write_end = os.pipe()
    os.close(write_end)
    return open(read_end, "rb")


# Mistakes of the caller: Python's own exception types, before any scan.
MISUSES = [
    (lambda tmp_path: {"source": 42}, TypeError),
    (lambda tmp_path: {"source": object()}, TypeError),
    (lambda tmp_path: {"source": io.StringIO("text")}, TypeError),
    (lambda tmp_path: {"source": "a\0b.dbx"}, ValueError),
    (lambda tmp_path: {"source": closed_file(tmp_path)}, ValueError),
    (lambda tmp_path: {"source": pipe_reader(tmp_path)}, io.UnsupportedOperation),
    (lambda tmp_path: {"source": b"", "kind": "maildir"}, ValueError),
    (lambda tmp_path: {"source": b"", "progress": 3}, TypeError),
]


@pytest.mark.parametrize("make,error", MISUSES,
                         ids=["int", "object", "text stream", "NUL in path", "closed file", "pipe",
                              "unknown kind", "progress not callable"])
def test_misuse_raises_pythons_own_types(tmp_path, make, error):
    with pytest.raises(error) as caught:
        tabrix.open(**make(tmp_path))
    assert not isinstance(caught.value, tabrix.Error)

