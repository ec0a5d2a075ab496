// A binary search tree of names with 32-bit values, compared without
// regard to letter case. Holds the session's macros, variables and labels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace patch {

struct NameNode {
    std::string name;
    std::int32_t value = 0;
    std::unique_ptr<NameNode> greater;
    std::unique_ptr<NameNode> smaller;
};

// Case-insensitive byte order: A..Z fold to a..z, bytes compare unsigned.
int CompareNames(std::string_view a, std::string_view b);

class NameTree {
  public:
    NameTree() = default;
    ~NameTree() { freeTree(); }
    NameTree(const NameTree&) = delete;
    NameTree& operator=(const NameTree&) = delete;
    NameTree(NameTree&&) noexcept = default;
    NameTree& operator=(NameTree&&) noexcept = default;

    // The node named `name`, or null.
    [[nodiscard]] NameNode* findByName(std::string_view name) const;
    // A new leaf with value 0, or null (and no change) when the name exists.
    NameNode* insertName(std::string_view name);
    // The first node, in the order node, greater subtree, smaller subtree,
    // whose value's low 24 bits equal `value`; null when none does.
    [[nodiscard]] NameNode* findByValue(std::int32_t value) const;
    // Releases every node.
    void freeTree();
    [[nodiscard]] bool empty() const { return root_ == nullptr; }

  private:
    std::unique_ptr<NameNode> root_;
};

} // namespace patch
