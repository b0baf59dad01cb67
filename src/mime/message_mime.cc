// The message's MIME operations: the parsed message hands out header nodes
// and parts, parsing lazily on the operations that may start a walk.
#include "message/message_access.h"
#include "mime/forwarding.h"
#include "quorvin/quorvin.h"
#include "tabrix/tabrix.h"

using tabrix::mime::Guarded;
using tabrix::mime::OpenWrapped;

namespace {

// The message's own opens give nothing back when no wrapper can be made.
auto kKeep = [](auto*) {};

}  // namespace

int CFolderMessage::CloseNode(CNodeWrapper*& node) {
  return Guarded([&] {
    if (node == nullptr || parsed_ == nullptr) return tabrix::kNullPointer;
    return tabrix::mime::CloseWrapped(node, [&](CMIMENode* n) { parsed_->TakeBackNode(n); });
  });
}

int CFolderMessage::OpenNode5(MimeArg v, CNodeWrapper*& node) {
  return Guarded([&] {
    if (parsed_ == nullptr) return tabrix::kAbandoned;
    return OpenWrapped<CNodeWrapper, CMIMENode>(
        node, [&](CMIMENode*& n) { return parsed_->HeaderByIndex(v, n); }, kKeep);
  });
}

int CFolderMessage::OpenNode6(MimeArg v, CNodeWrapper*& node) {
  return Guarded([&] {
    if (parsed_ == nullptr) tabrix::MessageAccess::Parse(*this);
    if (parsed_ == nullptr) return tabrix::kAbandoned;
    return OpenWrapped<CNodeWrapper, CMIMENode>(
        node, [&](CMIMENode*& n) { return parsed_->HeaderByName(v, n); }, kKeep);
  });
}

int CFolderMessage::OpenNode7(MimeArg v, CNodeWrapper*& node, MimeArg w) {
  return Guarded([&] {
    if (parsed_ == nullptr) tabrix::MessageAccess::Parse(*this);
    if (parsed_ == nullptr) return tabrix::kAbandoned;
    return OpenWrapped<CNodeWrapper, CMIMENode>(
        node, [&](CMIMENode*& n) { return parsed_->HeaderByNameNth(v, n, w); }, kKeep);
  });
}

int CFolderMessage::OpenNode8(MimeArg v, CNodeWrapper*& node, MimeArg w) {
  return Guarded([&] {
    if (parsed_ == nullptr) tabrix::MessageAccess::Parse(*this);
    if (parsed_ == nullptr) return tabrix::kAbandoned;
    return OpenWrapped<CNodeWrapper, CMIMENode>(
        node, [&](CMIMENode*& n) { return parsed_->BodyHeaderByIndex(v, n, w); }, kKeep);
  });
}

int CFolderMessage::OpenPart12(MimeArg v, CPartWrapper*& part) {
  return Guarded([&] {
    if (parsed_ == nullptr) tabrix::MessageAccess::Parse(*this);
    if (parsed_ == nullptr) return tabrix::kAbandoned;
    return OpenWrapped<CPartWrapper, CMIMEMessagePart>(
        part, [&](CMIMEMessagePart*& p) { return parsed_->LeafPart(v, p); }, kKeep);
  });
}

int CFolderMessage::OpenPart13(MimeArg v, CPartWrapper*& part) {
  return Guarded([&] {
    if (parsed_ == nullptr) return tabrix::kAbandoned;
    return OpenWrapped<CPartWrapper, CMIMEMessagePart>(
        part, [&](CMIMEMessagePart*& p) { return parsed_->Attachment(v, p); }, kKeep);
  });
}

int CFolderMessage::ClosePart(CPartWrapper*& part) {
  return Guarded([&] {
    return tabrix::mime::CloseWrapped(part, [](CMIMEMessagePart* p) { MP_CloseMessagePart(p); });
  });
}
