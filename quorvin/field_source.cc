/*
 * Looks a field up in the caller's HeaderSet and wraps it in a Node that nodes_ owns until it is
 * taken back or this source is destroyed.
 */
#include "field_source.h"

#include "results.h"

namespace quorvin {

int FieldSource::TakeBack(CMIMENode*& node) {
  if (node == nullptr) return kBadArgument;
  if (!nodes_.Remove(node)) return kNotFound;
  node = nullptr;
  return kOk;
}

int FieldSource::ByIndex(const HeaderSet& fields, MpArg index, CMIMENode*& node) {
  return Guarded([&] { return HandOut(fields.At(index), node); });
}

int FieldSource::ByName(const HeaderSet& fields, MpArg name, MpArg n, CMIMENode*& node) {
  const char* wanted = ArgPointer<const char>(name);
  if (wanted == nullptr) return kBadArgument;
  return Guarded([&] { return HandOut(fields.Named(wanted, n), node); });
}

// Both lookups end here: a null from At or Named becomes kNotFound and leaves node untouched.
int FieldSource::HandOut(GMimeHeader* field, CMIMENode*& node) {
  if (field == nullptr) return kNotFound;
  node = nodes_.Add(Node::ForField(field));
  return kOk;
}

}  // namespace quorvin
