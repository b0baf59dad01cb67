#include "mime/forwarding.h"
#include "quorvin/quorvin.h"
#include "tabrix/tabrix.h"

using tabrix::mime::CloseWrapped;
using tabrix::mime::Forwarded;
using tabrix::mime::Guarded;
using tabrix::mime::OpenWrapped;

int CNodeWrapper::CloseNode(CNodeWrapper*& node) { return tabrix::mime::CloseNodeOf(held, node); }

int CNodeWrapper::OpenNode5(MimeArg v, CNodeWrapper*& node) {
  return tabrix::mime::OpenNodeOf(held, node,
                                  [&](CMIMENode*& n) { return held->ParameterByIndex(v, n); });
}

int CNodeWrapper::OpenNode6(MimeArg v, CNodeWrapper*& node) {
  return tabrix::mime::OpenNodeOf(held, node,
                                  [&](CMIMENode*& n) { return held->ParameterByName(v, n); });
}

int CNodeWrapper::OpenNode7(MimeArg v, CNodeWrapper*& node, MimeArg w) {
  return tabrix::mime::OpenNodeOf(held, node,
                                  [&](CMIMENode*& n) { return held->Reserved7(v, n, w); });
}

int CNodeWrapper::OpenNode8(MimeArg v, CNodeWrapper*& node, MimeArg w) {
  return tabrix::mime::OpenNodeOf(held, node,
                                  [&](CMIMENode*& n) { return held->Reserved8(v, n, w); });
}

int CNodeWrapper::Forward9(MimeArg a, MimeArg b, MimeArg c, MimeArg d) {
  return Guarded([&] { return Forwarded(held->Name(a, b, c, d)); });
}

int CNodeWrapper::Forward10(MimeArg a, MimeArg b, MimeArg c, MimeArg d, MimeArg e) {
  return Guarded([&] { return Forwarded(held->RawValue(a, b, c, d, e)); });
}

int CNodeWrapper::Forward11(MimeArg a, MimeArg b, MimeArg c, MimeArg d, MimeArg e) {
  return Guarded([&] { return Forwarded(held->DecodedValue(a, b, c, d, e)); });
}

int CNodeWrapper::Forward12(MimeArg a, MimeArg b) {
  return Guarded([&] { return Forwarded(held->Date(a, b)); });
}

int CNodeWrapper::Forward13(MimeArg a) {
  return Guarded([&] { return Forwarded(held->ParameterCount(a)); });
}

int CNodeWrapper::OpenList(CListWrapper*& list) {
  return Guarded([&] {
    return OpenWrapped<CListWrapper, CMIMEList>(
        list, [&](CMIMEList*& l) { return held->AddressList(l); },
        [&](CMIMEList* l) { held->TakeBackList(l); });
  });
}

int CNodeWrapper::CloseList(CListWrapper*& list) {
  return Guarded([&] { return CloseWrapped(list, [&](CMIMEList* l) { held->TakeBackList(l); }); });
}

CNodeWrapper::~CNodeWrapper() = default;
