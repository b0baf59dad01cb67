#include "mime/forwarding.h"
#include "quorvin/quorvin.h"
#include "tabrix/tabrix.h"

using tabrix::mime::CloseWrapped;
using tabrix::mime::Forwarded;
using tabrix::mime::Guarded;
using tabrix::mime::OpenWrapped;

int CListWrapper::OpenItem0(MimeArg v, CItemWrapper*& item) {
  return Guarded([&] {
    return OpenWrapped<CItemWrapper, CMIMEItem>(
        item, [&](CMIMEItem*& i) { return held->Mailbox(v, i); },
        [&](CMIMEItem* i) { held->TakeBackItem(i); });
  });
}

int CListWrapper::OpenItem1(MimeArg v, CItemWrapper*& item) {
  return Guarded([&] {
    return OpenWrapped<CItemWrapper, CMIMEItem>(
        item, [&](CMIMEItem*& i) { return held->Entry(v, i); },
        [&](CMIMEItem* i) { held->TakeBackItem(i); });
  });
}

int CListWrapper::CloseItem(CItemWrapper*& item) {
  return Guarded([&] { return CloseWrapped(item, [&](CMIMEItem* i) { held->TakeBackItem(i); }); });
}

int CItemWrapper::Forward0(MimeArg a) {
  return Guarded([&] { return Forwarded(held->Kind(a)); });
}

int CItemWrapper::Forward1(MimeArg a, MimeArg b, MimeArg c, MimeArg d, MimeArg e) {
  return Guarded([&] { return Forwarded(held->DisplayName(a, b, c, d, e)); });
}

int CItemWrapper::Forward2(MimeArg a, MimeArg b, MimeArg c, MimeArg d, MimeArg e) {
  return Guarded([&] { return Forwarded(held->Address(a, b, c, d, e)); });
}
