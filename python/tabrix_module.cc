// The Python module tabrix: folders and their messages over the library's
// C++ interface. Every call that may reach the source runs with the GIL
// released, on handles of its own; a file object source takes the GIL back
// for each read.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <utility>

#include "errors.h"
#if defined(TABRIX_PYTHON_RUN)
#include "recover.h"
#endif
#include "scan_hook.h"
#include "sources.h"
#include "tabrix/recovery.h"

namespace tabrix_python {
namespace {

// tabrix.Segment and tabrix.Damage, named tuples made once at import and
// owned by the module.
PyObject* segment_type = nullptr;
PyObject* damage_type = nullptr;

// Runs f with the GIL released, then raises what the source's file object
// raised meanwhile. Every call that can reach the source goes through here:
// a file object's read takes the GIL, and the library lets one read at a
// time through to a device that reads one request at a time, so a call
// that held the GIL there would wait for a reader that waits for the GIL.
// `origin` is taken by value and f must hold its own handles too (copies
// made before the release): another thread may close the folder meanwhile.
template <typename F>
auto Released(Origin origin, F&& f) {
  auto result = [&] {
    py::gil_scoped_release nogil;
    return f();
  }();
  if (PendingError* errors = origin.device_errors()) errors->RaiseIfSet();
  return result;
}

struct PyMessage {
  tabrix::Message message;
  Origin origin;

  py::list Segments() const {
    // A chain whose next block the scan did not index is read from the
    // source to be walked.
    const std::vector<tabrix::Segment> segments =
        Released(origin, [m = message] { return m.segments(); });
    py::list out;
    for (const tabrix::Segment& s : segments) {
      // Bytes that lie nowhere in the source (a lost block between rejoined
      // pieces) have no offset.
      const py::object offset = s.offset == tabrix::Segment::kNoOffset
                                    ? py::object(py::none())
                                    : py::object(py::int_(s.offset));
      out.append(py::handle(segment_type)(offset, s.length));
    }
    return out;
  }

  py::list Damage() const {
    const std::vector<tabrix::Damage> marks =
        Released(origin, [m = message] { return m.damage(); });
    py::list out;
    for (const tabrix::Damage& d : marks)
      out.append(py::handle(damage_type)(d.position, d.length, tabrix::CauseName(d.cause), d.known));
    return out;
  }

  // Bytes from position on, at most count of them (all, for a negative
  // count); none at or past the end, as a file's read gives.
  py::bytes Read(long long position, long long count) const {
    if (position < 0) throw py::value_error("a negative position");
    const std::uint64_t size = message.size();
    const auto from = static_cast<std::uint64_t>(position);
    if (from >= size || count == 0) return py::bytes();
    std::uint64_t want = size - from;
    if (count > 0 && static_cast<std::uint64_t>(count) < want) want = static_cast<std::uint64_t>(count);
    if (want > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) {
      PyErr_NoMemory();
      throw py::error_already_set();
    }
    PyObject* raw = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(want));
    if (!raw) throw py::error_already_set();
    auto bytes = py::reinterpret_steal<py::bytes>(raw);
    // Nobody else sees the new object yet: it is filled without the GIL.
    char* out = PyBytes_AS_STRING(raw);
    std::size_t got = 0;
    const tabrix::Status status = Released(origin, [&, m = message] {
      return m.Read(from, out, static_cast<std::size_t>(want), &got);
    });
    if (!status.ok()) RaiseStatus(status);
    if (got < want) {
      PyObject* shrunk = bytes.release().ptr();
      if (_PyBytes_Resize(&shrunk, static_cast<Py_ssize_t>(got)) != 0) throw py::error_already_set();
      bytes = py::reinterpret_steal<py::bytes>(shrunk);
    }
    return bytes;
  }

  py::object Email(py::object policy) const {
    const py::module_ email = py::module_::import("email");
    if (policy.is_none()) policy = py::module_::import("email.policy").attr("default");
    return email.attr("message_from_bytes")(Read(0, -1), py::arg("policy") = policy);
  }

  // Read from the record's header on the first call.
  std::uint64_t Padding() const {
    return Released(origin, [m = message] { return m.padding(); });
  }

  std::string Repr() const {
    return "<tabrix.Message " + std::to_string(message.index()) + ": " +
           tabrix::KindName(message.kind()) + ", " + std::to_string(message.size()) + " bytes>";
  }
};

struct PyFolder {
  tabrix::Folder folder;
  Origin origin;
  bool closed = false;

  const tabrix::Folder& Get() const {
    if (closed) throw py::value_error("the folder is closed");
    return folder;
  }

  PyMessage At(long long index) const {
    // A handle of its own: close() may drop the folder's while the message
    // is made (a .dbx chain is walked for it, which may read the source).
    const tabrix::Folder f = Get();
    const auto n = static_cast<long long>(f.size());
    if (index < 0) index += n;
    if (index < 0 || index >= n) throw py::index_error("message index out of range");
    const auto i = static_cast<std::size_t>(index);
    return PyMessage{Released(origin, [&f, i] { return f[i]; }), origin};
  }

  py::dict Summary() const {
    const tabrix::ScanSummary& s = Get().summary();
    py::dict d;
    d["kind"] = tabrix::KindName(s.kind);
    d["kind_from_magic"] = s.kind_from_magic;
    d["source_size"] = s.source_size;
    d["scanned"] = s.scanned;
    d["blocks"] = s.blocks;
    d["messages"] = s.messages;
    d["fragments"] = s.fragments;
    d["bound_reached"] = s.bound_reached;
    d["rejoined"] = s.rejoined;
    return d;
  }

  py::list Unreadable() const {
    // A copy: close() may drop the folder (and its source) meanwhile.
    const tabrix::Source source = Get().source();
    const std::vector<tabrix::ByteRun> runs =
        Released(origin, [&source] { return source.KnownUnreadable(); });
    py::list out;
    for (const tabrix::ByteRun& r : runs) out.append(py::make_tuple(r.offset, r.length));
    return out;
  }

  // Drops the folder's hold on its source: the file is closed once no
  // message taken from it is held either.
  void Close() {
    closed = true;
    folder = tabrix::Folder();
    origin = Origin();
  }

  std::string Repr() const {
    if (closed) return "<tabrix.Folder (closed)>";
    return std::string("<tabrix.Folder ") + tabrix::KindName(folder.kind()) + ", " +
           std::to_string(folder.size()) + " messages>";
  }
};

// Walks a folder; holds the folder object, not a copy of its list.
struct FolderIterator {
  py::object folder;
  std::size_t next = 0;
};

tabrix::FolderKind ParseKind(const py::object& kind) {
  if (kind.is_none()) return tabrix::FolderKind::kAuto;
  const std::string name = py::str(kind);
  if (name == "auto") return tabrix::FolderKind::kAuto;
  if (name == "dbx") return tabrix::FolderKind::kDbx;
  if (name == "mbx") return tabrix::FolderKind::kMbx;
  throw py::value_error("kind must be \"dbx\", \"mbx\" or None, not \"" + name + "\"");
}

PyFolder Open(py::object what, py::object kind, py::object progress, bool rejoin) {
  if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
    throw py::type_error("progress must be callable with (done, total)");
  tabrix::OpenOptions options;
  options.kind = ParseKind(kind);
  options.rejoin = rejoin;
  SourceRequest request = RequestFor(what);
  ScanHook hook(std::move(progress), request.origin.device_errors());
  options.progress = [&hook](std::uint64_t done, std::uint64_t total) { return hook(done, total); };

  std::optional<tabrix::Result<tabrix::Folder>> opened;
  {
    py::gil_scoped_release nogil;
    if (request.by_path) {
      tabrix::Result<tabrix::Source> source = tabrix::Source::FromPath(request.path);
      if (source.ok()) request.source = *source;
      else opened.emplace(source.status());
    }
    if (!opened) opened.emplace(tabrix::Folder::Open(request.source, options));
  }
  // What Python raised while the scan ran comes first: it is why the scan
  // stopped, or why its bytes cannot be trusted.
  hook.errors().RaiseIfSet();
  if (PendingError* errors = request.origin.device_errors()) errors->RaiseIfSet();
  if (!opened->ok()) RaiseStatus(opened->status());
  return PyFolder{std::move(opened->value()), std::move(request.origin)};
}

}  // namespace
}  // namespace tabrix_python

PYBIND11_MODULE(tabrix, m) {
  using namespace tabrix_python;
  m.doc() =
      "Mail recovered from damaged .dbx and .mbx folder files.\n\n"
      "    with tabrix.open(\"Inbox.dbx\") as folder:\n"
      "        for message in folder:\n"
      "            print(message.index, message.kind, message.size)";

  AddExceptionTypes(m);
  m.attr("__version__") = TABRIX_VERSION;
  const py::object namedtuple = py::module_::import("collections").attr("namedtuple");
  segment_type = namedtuple("Segment", "offset length", py::arg("module") = "tabrix").release().ptr();
  damage_type =
      namedtuple("Damage", "position length cause known", py::arg("module") = "tabrix").release().ptr();
  m.add_object("Segment", py::handle(segment_type));
  m.add_object("Damage", py::handle(damage_type));

  py::class_<PyMessage>(m, "Message",
                        "A message, deleted message or fragment found in a folder. It keeps its "
                        "source open while it is held, after the folder is closed too.")
      .def_property_readonly("index", [](const PyMessage& s) { return s.message.index(); },
                             "Its position in the folder's list.")
      .def_property_readonly(
          "kind", [](const PyMessage& s) { return tabrix::KindName(s.message.kind()); },
          "\"blocks\", \"freed blocks\", \"record\", \"fragment\", \"empty\" or \"unopenable\".")
      .def_property_readonly("size", [](const PyMessage& s) { return s.message.size(); },
                             "Its size in bytes.")
      .def_property_readonly("padding", &PyMessage::Padding,
                             "Bytes at its end that its record's header says are padding, not "
                             "text (part of size).")
      .def_property_readonly(
          "rejoined_into",
          [](const PyMessage& s) -> py::object {
            const std::size_t into = s.message.rejoined_into();
            if (into == tabrix::Message::kNotRejoined) return py::none();
            return py::int_(into);
          },
          "For a fragment a message took as its tail (rejoin=True): that message's index; "
          "else None.")
      .def_property_readonly("segments", &PyMessage::Segments,
                             "Where its bytes lie in the source: [Segment(offset, length), ...]; "
                             "offset None for bytes that lie nowhere (zeros).")
      .def_property_readonly(
          "damage", &PyMessage::Damage,
          "What is known or inferred to be wrong with its bytes: "
          "[Damage(position, length, cause, known), ...] by position; a cut has length 0.")
      .def("read", &PyMessage::Read, py::arg("position") = 0, py::arg("size") = -1,
           "Up to size bytes from position (all to the end for a negative size); b\"\" at or "
           "past the end.")
      .def("data", [](const PyMessage& s) { return s.Read(0, -1); }, "All its bytes.")
      .def("__bytes__", [](const PyMessage& s) { return s.Read(0, -1); })
      .def("email", &PyMessage::Email, py::arg("policy") = py::none(),
           "Its bytes parsed as an email.message.EmailMessage (email.policy.default unless "
           "another policy is given).")
      .def("__repr__", &PyMessage::Repr);

  py::class_<FolderIterator>(m, "_FolderIterator")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", [](FolderIterator& it) {
        const PyFolder& folder = it.folder.cast<const PyFolder&>();
        if (it.next >= folder.Get().size()) throw py::stop_iteration();
        return folder.At(static_cast<long long>(it.next++));
      });

  py::class_<PyFolder>(m, "Folder",
                       "An opened folder: the messages its scan found, in scan order.")
      .def_property_readonly("kind", [](const PyFolder& f) { return tabrix::KindName(f.Get().kind()); },
                             "\"dbx\" or \"mbx\".")
      .def_property_readonly("summary", &PyFolder::Summary,
                             "What the scan found and how, as a dict: kind, kind_from_magic, "
                             "source_size, scanned, blocks, messages, fragments, bound_reached, rejoined.")
      .def_property_readonly("unreadable", &PyFolder::Unreadable,
                             "The 512-byte sectors of the source found unreadable so far, as "
                             "[(offset, length), ...] ascending.")
      .def_property_readonly("closed", [](const PyFolder& f) { return f.closed; })
      .def("__len__", [](const PyFolder& f) { return f.Get().size(); })
      .def("__getitem__", &PyFolder::At)
      .def("__iter__", [](py::object self) {
        self.cast<const PyFolder&>().Get();
        return FolderIterator{self, 0};
      })
      .def("close", &PyFolder::Close)
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](PyFolder& f, py::args) { f.Close(); })
      .def("__repr__", &PyFolder::Repr);

  m.def("open", &Open, py::arg("source"), py::arg("kind") = py::none(),
        py::arg("progress") = py::none(), py::kw_only(), py::arg("rejoin") = true,
        "Opens a folder and scans it.\n\n"
        "source: a path (str or os.PathLike); bytes-like data (bytes, bytearray, memoryview), "
        "read in place and kept while the folder or a message is held; or a binary file object "
        "with read and seek. kind: \"dbx\" or \"mbx\" to force one, None to judge by content. "
        "progress: None or a callable taking (done, total) bytes, called now and then during "
        "the scan; an exception it raises stops the scan and comes out of open(), returning "
        "False stops it with tabrix.Cancelled. rejoin (on by default, as in the tool): a .dbx chain cut at a lost block "
        "goes on with the one fragment that fits there (the lost block as zeros, marked "
        "\"rejoined\"); rejoin=False gives every chain on its own.\n\n"
        "A file object's OSError means unreadable bytes: errno EIO or none marks the sectors "
        "as bad (read as zeros, never asked again); another errno gives zeros for that read "
        "only. Any other exception it raises comes out of the call that was reading.");
#if defined(TABRIX_PYTHON_RUN)
  AddRecover(m);
#endif
}

