// The manifest as JSON. Written piece by piece: the segment lists of a large
// folder would not fit comfortably in one document tree.
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "forge/forge.h"

namespace forge {
namespace {

using json = nlohmann::ordered_json;

// The switches here and in StateName have no default, so the empty string at the end is returned
// for a value outside the enumerators.
const char* CauseName(ZeroCause c) {
  switch (c) {
    case ZeroCause::zeroed_sector:
      return "zeroed sector";
    case ZeroCause::truncated:
      return "truncated";
    case ZeroCause::unreadable:
      return "unreadable";
  }
  return "";
}

const char* StateName(State s) {
  switch (s) {
    case State::live:
      return "live";
    case State::deleted:
      return "deleted";
    case State::overwritten:
      return "overwritten";
  }
  return "";
}

// Indent -1 puts the whole value on one line, and false for ensure_ascii keeps UTF-8 text as it
// is. The replace handler matters for damaged or oddly encoded subjects: invalid UTF-8 becomes
// U+FFFD where the default handler would throw and stop the manifest halfway.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Pairs as [[a,b],...], written directly: a large folder has millions.
template <typename T>
void AppendPairs(std::string& out, const std::vector<T>& items) {
  // One item with offset 4 and length 2 gives [[4,2]]; an empty list gives [], which is still
  // valid JSON.
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '[';
    out += std::to_string(items[i].offset);
    out += ',';
    out += std::to_string(items[i].length);
    out += ']';
  }
  out += ']';
}

// Builds the short part of a message. The segment and overwritten lists are left out on purpose,
// since MessageText appends them as text. Keys come out in the order they are set here because
// json is the ordered variant.
json MessageJson(const Recovered& m) {
  json j;
  j["index"] = m.index;
  j["offset"] = m.offset;
  j["fixed"] = m.fixed;
  j["openable"] = m.openable;
  if (!m.openable) j["why_not"] = m.why_not;
  j["length"] = m.length;
  j["sha256"] = m.sha256;
  json zeros = json::array();
  for (const auto& z : m.zeros)
    zeros.push_back({{"offset", z.offset}, {"length", z.length}, {"cause", CauseName(z.cause)}});
  j["zeros"] = std::move(zeros);
  // Message ids start at 1, so 0 means that no written message was matched and the origin becomes
  // null.
  if (m.origin_message)
    j["origin"] = {{"message", m.origin_message}, {"part", m.origin_part}};
  else
    j["origin"] = nullptr;
  if (!m.note.empty()) j["note"] = m.note;
  return j;
}

// The message's object with its long lists spliced in at the end.
std::string MessageText(const Recovered& m) {
  std::string out = Dump(MessageJson(m));
  // Takes off the closing brace so that more keys can follow. The leading comma below is valid
  // because MessageJson always sets some keys; the brace is put back at the end.
  out.pop_back();
  out += ",\"segments\":";
  AppendPairs(out, m.segments);
  if (!m.overwritten.empty()) {
    out += ",\"overwritten\":";
    AppendPairs(out, m.overwritten);
  }
  out += '}';
  return out;
}

// Optional keys are written only when they carry something, so a reader has to treat a missing key
// as false, zero or empty. The kind is passed in because a Source does not say which format it
// belongs to.
json SourceJson(const Source& s, Kind kind) {
  json j;
  j["id"] = s.id;
  j["state"] = StateName(s.state);
  if (s.transient) j["transient"] = true;
  j["subject"] = s.subject;
  j["from_name"] = s.from_name;
  j["from_address"] = s.from_address;
  j["date"] = s.date;
  j["length"] = s.length;
  j["sha256"] = s.sha256;
  j["offset"] = s.offset;
  if (kind == Kind::dbx) {
    j["blocks"] = s.blocks;
    j["info"] = s.info;
    j["flags"] = s.flags;
  }
  if (!s.text_markers.empty()) j["text_markers"] = s.text_markers;
  if (s.copy_of) j["copy_of"] = s.copy_of;
  // Index 0 is a real message, so "not found" is a negative number and is written as null. Both
  // branches are wrapped in json to give the conditional one type.
  j["found"] = s.found < 0 ? json(nullptr) : json(s.found);
  if (!s.reason.empty()) j["reason"] = s.reason;
  j["intact"] = s.intact;
  if (!s.orphans.empty()) j["orphans"] = s.orphans;
  return j;
}

// Starts with a comma, so it may only be called after the head's keys have been written and while
// the outer object is still open. Each item goes straight to the stream on its own line, so only
// one item's text is held at a time.
template <typename T, typename F>
void Array(std::ostream& out, const char* name, const std::vector<T>& items, F to_text) {
  out << ",\n\"" << name << "\": [";
  for (std::size_t i = 0; i < items.size(); ++i) out << (i ? ",\n " : "\n ") << to_text(items[i]);
  out << "\n]";
}

void Write(std::ostream& out, const Manifest& m) {
  json head;
  head["format"] = m.kind == Kind::dbx ? "dbx" : "mbx";
  head["seed"] = m.seed;
  head["file_size"] = m.file_size;
  head["shift"] = m.layout.shift;
  head["damage"] = {{"carve_drop", m.damage.carve_drop},
                    {"carve_junk", m.damage.carve_junk},
                    {"zeroed_sectors", m.damage.zeroed_sectors},
                    {"garbage_sectors", m.damage.garbage_sectors},
                    {"size_before_truncation", m.damage.size_before_truncation},
                    {"truncated", m.damage.truncated},
                    {"used_size", m.damage.used_size},
                    {"reserve", m.damage.reserve}};
  head["unreadable_sectors"] = m.unreadable_sectors;
  std::string h = Dump(head);
  h.pop_back();  // the closing brace; the arrays follow
  out << h;
  Array(out, "messages", m.messages, MessageText);
  Array(out, "sources", m.sources, [&](const Source& s) { return Dump(SourceJson(s, m.kind)); });
  // The key is left out when no sector is unreadable; the second recovery is meaningful only with
  // such sectors.
  if (!m.unreadable_sectors.empty())
    Array(out, "unreadable_messages", m.unreadable_messages, MessageText);
  out << "\n}\n";
}

}  // namespace

std::string manifest_json(const Manifest& manifest) {
  std::ostringstream out;
  Write(out, manifest);
  return out.str();
}

void write_manifest_json(const Manifest& manifest, const std::string& path) {
  // Binary mode keeps the newlines as written on every platform, and trunc replaces an older
  // manifest.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + path);
  Write(out, manifest);
  // Buffered bytes may fail only when they reach the disk, so the flush has to come before the
  // check or such an error would go unnoticed.
  out.flush();
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace forge
