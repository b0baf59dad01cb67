// The message tree: nodes of up to 51 entries, each entry a message-info
// pointer with the subtree to its right; the values read in order are the
// folder's messages.
#ifndef TABRIX_TOOLS_FORGE_DBX_TREE_H_
#define TABRIX_TOOLS_FORGE_DBX_TREE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace forge {
namespace dbx {

// Nodes a tree of n values takes (0 for none).
std::uint32_t TreeNodeCount(std::uint64_t n);

// Lays the values out over the node slots (at least TreeNodeCount of them),
// root first, and hands each node's bytes to write. Returns the root's
// position (0 without values).
std::uint32_t BuildTree(const std::vector<std::uint32_t>& values,
                        const std::vector<std::uint32_t>& slots,
                        const std::function<void(std::uint32_t, const std::string&)>& write);

}  // namespace dbx
}  // namespace forge

#endif  // TABRIX_TOOLS_FORGE_DBX_TREE_H_
