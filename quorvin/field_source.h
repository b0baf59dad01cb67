// Hands out header fields as nodes: slots 1 and 5-8 of messages and parts.
#ifndef QUORVIN_FIELD_SOURCE_H_
#define QUORVIN_FIELD_SOURCE_H_

#include "header_set.h"
#include "node.h"
#include "owned.h"
#include "quorvin/quorvin.h"

namespace quorvin {

class FieldSource {
 public:
  // Frees a node handed out here and nulls node; 2 for null, 1 for a node
  // not handed out here.
  int TakeBack(CMIMENode*& node);
  // The index-th field of `fields`; 1 when out of range.
  int ByIndex(const HeaderSet& fields, MpArg index, CMIMENode*& node);
  // The n-th field of that name (ASCII case ignored); 2 when name is null,
  // 1 when there are not that many.
  int ByName(const HeaderSet& fields, MpArg name, MpArg n, CMIMENode*& node);

 private:
  int HandOut(GMimeHeader* field, CMIMENode*& node);

  Owned<CMIMENode, Node> nodes_;
};

}  // namespace quorvin

#endif  // QUORVIN_FIELD_SOURCE_H_
