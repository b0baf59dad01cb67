/*
 * Opens the folder at a path, then opens each message in turn, reads its bytes in pieces and asks
 * for its subject. A message that fails to open or read leaves its result code in its own entry
 * and the loop goes on to the next; only a folder that does not open ends the run early. The
 * opening and reading calls go through one Bounded, which gives each its own ReadDeadline and
 * notes an overrun in the folder's in_time.
 */
#include "host_reader.h"

#include <memory>

#include "mount.h"
#include "tabrix/tabrix.h"

namespace badmedia {
namespace {

// Pieces of a size that does not line up with sectors or windows.
constexpr int kPiece = 7000;

template <typename T>
MimeArg Arg(T* p) {
  return reinterpret_cast<MimeArg>(p);
}

class Bounded {
 public:
  Bounded(pid_t daemon, double seconds, bool* in_time)
      : daemon_(daemon), seconds_(seconds), in_time_(in_time) {}
  template <typename F>
  auto operator()(F&& f) {
    // A fresh deadline for each call, so the seconds are not shared between calls. The result is
    // kept in r so that expired() is asked after f has returned but while the deadline still
    // exists.
    ReadDeadline deadline(daemon_, seconds_);
    auto r = f();
    if (deadline.expired()) *in_time_ = false;
    return r;
  }

 private:
  pid_t daemon_;
  double seconds_;
  bool* in_time_;
};

void ReadSubject(CFolderMessage* message, Bounded& bounded, HostMessage& out) {
  CNodeWrapper* node = nullptr;
  if (bounded([&] { return message->OpenNode6(Arg("Subject"), node); }) != tabrix::kOk) return;
  std::size_t length = 0;
  // Asked first with no buffer, only to learn the length; the second call fills a buffer one byte
  // larger, and the text is then cut to the length it reports.
  if (node->Forward11(0, 0, Arg(&length), 0, 0) == tabrix::kOk) {
    std::string text(length + 1, '\0');
    if (node->Forward11(Arg(text.data()), text.size(), Arg(&length), 0, 0) == tabrix::kOk) {
      text.resize(length);
      out.subject = text;
      out.has_subject = true;
    }
  }
  message->CloseNode(node);
}

}  // namespace

HostFolder ReadThroughLibrary(const std::string& path, pid_t daemon, double seconds_per_call) {
  HostFolder folder;
  Bounded bounded(daemon, seconds_per_call, &folder.in_time);
  std::string name = path;
  CTabrixFolder* opened = nullptr;
  folder.open_result = bounded([&] { return OE_OpenFolder(name.data(), opened); });
  if (folder.open_result != tabrix::kOk) return folder;
  int count = 0;
  opened->GetMessageCount(&count);
  for (int i = 0; i < count; ++i) {
    HostMessage m;
    CFolderMessage* message = nullptr;
    m.open_result =
        bounded([&] { return opened->OpenMessage(static_cast<std::uint32_t>(i), message); });
    if (m.open_result == tabrix::kOk) {
      int size = 0;
      message->GetSize(&size);
      m.bytes.resize(static_cast<std::size_t>(size));
      // Advances by what was got, not by what was asked: a size of 15000 takes pieces of 7000,
      // 7000 and 1000 when none comes back short.
      for (int at = 0; at < size;) {
        int got = 0;
        int r = bounded([&] {
          return message->Read(static_cast<std::uint32_t>(at), &got, m.bytes.data() + at,
                               size - at < kPiece ? size - at : kPiece);
        });
        // Success with no bytes is recorded as -1 and ends the loop, which would otherwise never
        // advance. Only the bytes before the failing piece are kept.
        if (r != tabrix::kOk || got <= 0) {
          m.read_result = r != tabrix::kOk ? r : -1;
          m.bytes.resize(static_cast<std::size_t>(at));
          break;
        }
        at += got;
      }
      ReadSubject(message, bounded, m);
      opened->CloseMessage(message);
    }
    folder.messages.push_back(std::move(m));
  }
  OE_CloseFolder(opened);
  return folder;
}

}  // namespace badmedia
