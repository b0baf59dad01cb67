// A header field or a parameter of one (CMIMENode).
#ifndef QUORVIN_NODE_H_
#define QUORVIN_NODE_H_

#include <gmime/gmime.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "address_list.h"
#include "field_values.h"
#include "owned.h"
#include "quorvin/quorvin.h"

namespace quorvin {

// Holds copies of its text, so it needs nothing else alive; the parameter
// nodes and lists it hands out are freed at take-back or with it.
class Node final : public CMIMENode {
 public:
  static std::unique_ptr<Node> ForField(GMimeHeader* field);
  static std::unique_ptr<Node> ForParameter(const Parameter& parameter);

  // 1 (node&): frees a parameter node this node handed out and nulls node.
  // 2 for null, 1 for a node this one does not hold.
  int TakeBackNode(CMIMENode*& node) override;
  // 5 (index, node&): the index-th parameter of a Content-Type or
  // Content-Disposition field, in the field's order. 1 when out of range
  // (every index for other fields and for parameters); node is written only
  // on success.
  int ParameterByIndex(MpArg index, CMIMENode*& node) override;
  // 6 (const char* name, node&): the first parameter of that name, ASCII
  // case ignored. 2 when name is null, 1 when there is none.
  int ParameterByName(MpArg name, CMIMENode*& node) override;
  // 9 (buffer, size, size_t* length, 0): the field's name as written, or the
  // parameter's name.
  int Name(MpArg buffer, MpArg size, MpArg length, MpArg) override;
  // 10 (buffer, size, size_t* length, 0, 0): a field's bytes after the colon
  // as they are in the input (any charset), without the white space after
  // the colon and the final line break; folds stay. A parameter's raw value
  // is its decoded value: GMime keeps no other form of it.
  int RawValue(MpArg buffer, MpArg size, MpArg length, MpArg, MpArg) override;
  // 11 (buffer, size, size_t* length, 0, 0): the value unfolded, RFC 2047
  // words and undeclared 8-bit text decoded, in UTF-8. A parameter's value
  // has RFC 2231 continuations joined and its charset decoded.
  int DecodedValue(MpArg buffer, MpArg size, MpArg length, MpArg, MpArg) override;
  // 12 (int64_t* unix time, int* zone minutes): the value as a date:
  // seconds since 1970 UTC and the zone's offset east of UTC in minutes.
  // 2 when either pointer is null, 3 when the value is no date; nothing is
  // written on failure.
  int Date(MpArg time, MpArg zone) override;
  // 13 (int* count): the number of parameters slot 5 reaches (0 for other
  // fields). 2 when count is null.
  int ParameterCount(MpArg count) override;
  // 14 (list&): the address list of a From, To, Cc, Bcc, Reply-To or Sender
  // field (ASCII case ignored); empty for a blank value. 1 for other fields
  // and parameters, 3 when the value holds no address at all. list is
  // written only on success.
  int AddressList(CMIMEList*& list) override;
  // 15 (list&): frees a list this node handed out and nulls list. 2 for
  // null, 1 for a list this node does not hold.
  int TakeBackList(CMIMEList*& list) override;

 private:
  Node(std::string name, std::string raw, std::string decoded, bool field)
      : name_(std::move(name)), raw_(std::move(raw)), decoded_(std::move(decoded)), field_(field) {}

  // Parsed on first use.
  const std::vector<Parameter>& Parameters();

  std::string name_;
  std::string raw_;
  std::string decoded_;
  bool field_;
  std::optional<std::vector<Parameter>> parameters_;
  Owned<CMIMENode, Node> children_;
  Owned<CMIMEList, quorvin::AddressList> lists_;
};

}  // namespace quorvin

#endif  // QUORVIN_NODE_H_
