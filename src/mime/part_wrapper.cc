#include "message/destroy.h"
#include "message/message_access.h"
#include "mime/forwarding.h"
#include "quorvin/quorvin.h"
#include "tabrix/tabrix.h"

using tabrix::mime::CloseWrapped;
using tabrix::mime::Forwarded;
using tabrix::mime::Guarded;
using tabrix::mime::OpenWrapped;

int CPartWrapper::CloseNode(CNodeWrapper*& node) { return tabrix::mime::CloseNodeOf(held, node); }

int CPartWrapper::OpenNode5(MimeArg v, CNodeWrapper*& node) {
  return tabrix::mime::OpenNodeOf(held, node,
                                  [&](CMIMENode*& n) { return held->HeaderByIndex(v, n); });
}

int CPartWrapper::OpenNode6(MimeArg v, CNodeWrapper*& node) {
  return tabrix::mime::OpenNodeOf(held, node,
                                  [&](CMIMENode*& n) { return held->HeaderByName(v, n); });
}

int CPartWrapper::OpenNode7(MimeArg v, CNodeWrapper*& node, MimeArg w) {
  return tabrix::mime::OpenNodeOf(held, node,
                                  [&](CMIMENode*& n) { return held->HeaderByNameNth(v, n, w); });
}

int CPartWrapper::OpenNode8(MimeArg v, CNodeWrapper*& node, MimeArg w) {
  return tabrix::mime::OpenNodeOf(held, node,
                                  [&](CMIMENode*& n) { return held->BodyHeaderByIndex(v, n, w); });
}

int CPartWrapper::Forward9(MimeArg a, MimeArg b, MimeArg c, MimeArg d) {
  return Guarded([&] { return Forwarded(held->Content(a, b, c, d)); });
}

int CPartWrapper::Forward10(MimeArg a, MimeArg b, MimeArg c, MimeArg d, MimeArg e) {
  return Guarded([&] { return Forwarded(held->ContentType(a, b, c, d, e)); });
}

int CPartWrapper::Forward11(MimeArg a, MimeArg b, MimeArg c, MimeArg d, MimeArg e) {
  return Guarded([&] { return Forwarded(held->FileName(a, b, c, d, e)); });
}

int CPartWrapper::OpenEmbeddedMessage(CFolderMessage*& message) {
  return Guarded([&] {
    CMIMEMessage* embedded = nullptr;
    if (held->EmbeddedMessage(embedded) != 0 || embedded == nullptr) return tabrix::kAbandoned;
    auto* created = new (std::nothrow) CFolderMessage();
    if (created == nullptr) {
      // Given back as a close would do it, so the library's copy is not lost.
      CMIMEMessage* copy = embedded;
      held->TakeBackMessage(copy);
      MP_CloseMessage(embedded);
      return tabrix::kNoMemory;
    }
    tabrix::MessageAccess::SetParsedMessage(*created, embedded);
    message = created;
    return tabrix::kOk;
  });
}

int CPartWrapper::CloseEmbeddedMessage(CFolderMessage*& message) {
  return Guarded([&] {
    if (message == nullptr) return tabrix::kNullPointer;
    CMIMEMessage* copy = tabrix::MessageAccess::ParsedMessage(*message);
    held->TakeBackMessage(copy);
    tabrix::Destroy(message);  // its destructor closes the parsed message
    message = nullptr;
    return tabrix::kOk;
  });
}

int CPartWrapper::Forward14(MimeArg a) {
  return Guarded([&] { return Forwarded(held->ContentSize(a)); });
}

CPartWrapper::~CPartWrapper() = default;
