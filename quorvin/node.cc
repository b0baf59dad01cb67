/*
 * Answers questions about one header field or parameter from text copied at construction. The raw
 * text feeds the parameter, date and address parsers, while decoded_ is only read out as text.
 * Parameter nodes and address lists are created per request and held in children_ and lists_ until
 * they are taken back or this node is destroyed.
 */
#include "node.h"

#include <cstddef>

#include "results.h"
#include "text_out.h"
#include "utf8.h"

namespace quorvin {

std::unique_ptr<Node> Node::ForField(GMimeHeader* field) {
  return std::unique_ptr<Node>(new Node(Utf8(g_mime_header_get_name(field)),
                                        RawFieldValue(g_mime_header_get_raw_value(field)),
                                        Utf8(g_mime_header_get_value(field)), true));
}

// With field_ false, such a node has no parameters of its own, and AddressList answers kNotFound
// even if the parameter is named like an address field.
std::unique_ptr<Node> Node::ForParameter(const Parameter& parameter) {
  return std::unique_ptr<Node>(new Node(parameter.name, parameter.value, parameter.value, false));
}

const std::vector<Parameter>& Node::Parameters() {
  // The optional tells "not parsed yet" from "parsed, none found", so an empty result is kept too.
  if (!parameters_) {
    parameters_ = field_ ? StructuredParameters(name_, raw_) : std::vector<Parameter>();
  }
  return *parameters_;
}

int Node::TakeBackNode(CMIMENode*& node) {
  if (node == nullptr) return kBadArgument;
  // For a node held elsewhere the caller's pointer stays as it was.
  if (!children_.Remove(node)) return kNotFound;
  node = nullptr;
  return kOk;
}

int Node::ParameterByIndex(MpArg index, CMIMENode*& node) {
  return Guarded([&] {
    const std::vector<Parameter>& parameters = Parameters();
    if (index >= parameters.size()) return kNotFound;
    node = children_.Add(ForParameter(parameters[index]));
    return kOk;
  });
}

int Node::ParameterByName(MpArg name, CMIMENode*& node) {
  const char* wanted = ArgPointer<const char>(name);
  if (wanted == nullptr) return kBadArgument;
  return Guarded([&] {
    for (const Parameter& parameter : Parameters()) {
      if (SameName(parameter.name.c_str(), wanted)) {
        node = children_.Add(ForParameter(parameter));
        return kOk;
      }
    }
    return kNotFound;
  });
}

int Node::Name(MpArg buffer, MpArg size, MpArg length, MpArg) {
  return PutText(name_, buffer, size, length);
}

int Node::RawValue(MpArg buffer, MpArg size, MpArg length, MpArg, MpArg) {
  return PutText(raw_, buffer, size, length);
}

int Node::DecodedValue(MpArg buffer, MpArg size, MpArg length, MpArg, MpArg) {
  return PutText(decoded_, buffer, size, length);
}

int Node::Date(MpArg time, MpArg zone) {
  auto* out_time = ArgPointer<std::int64_t>(time);
  auto* out_zone = ArgPointer<int>(zone);
  if (out_time == nullptr || out_zone == nullptr) return kBadArgument;
  return Guarded([&] {
    std::int64_t seconds = 0;
    int minutes = 0;
    // raw_ still holds its folds here; ParseDate joins them before decoding.
    if (!ParseDate(raw_, &seconds, &minutes)) return kFailure;
    *out_time = seconds;
    *out_zone = minutes;
    return kOk;
  });
}

int Node::ParameterCount(MpArg count) {
  auto* out = ArgPointer<int>(count);
  if (out == nullptr) return kBadArgument;
  return Guarded([&] {
    *out = static_cast<int>(Parameters().size());
    return kOk;
  });
}

int Node::AddressList(CMIMEList*& list) {
  if (!field_ || !IsAddressField(name_)) return kNotFound;
  return Guarded([&] {
    // The class name needs its qualifier because the method AddressList hides it here. raw_ is
    // parsed, since decoding first could turn a comma inside an RFC 2047 word into a separator.
    std::unique_ptr<quorvin::AddressList> parsed = quorvin::AddressList::Parse(raw_);
    if (!parsed) return kFailure;
    list = lists_.Add(std::move(parsed));
    return kOk;
  });
}

int Node::TakeBackList(CMIMEList*& list) {
  if (list == nullptr) return kBadArgument;
  if (!lists_.Remove(list)) return kNotFound;
  list = nullptr;
  return kOk;
}

}  // namespace quorvin
