/*
 * Stores names in an unbalanced binary search tree whose order comes from CompareNames, which both
 * insertion and lookup by name must share. A lookup by name follows one path down from the root,
 * while a lookup by value has to walk the nodes until one fits. The tree's shape depends on the
 * order of insertion, so all walks use loops instead of recursion.
 */
#include "patch/name_tree.h"

#include <vector>

namespace patch {

namespace {

unsigned char Fold(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

} // namespace

int CompareNames(std::string_view a, std::string_view b) {
    std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        int difference = int(Fold(a[i])) - int(Fold(b[i]));
        if (difference != 0) {
            return difference;
        }
    }
    // When one name begins the other, the shorter comes first: "ab" sorts before "ABC", while
    // "Loop" and "LOOP" are equal.
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

NameNode* NameTree::findByName(std::string_view name) const {
    NameNode* node = root_.get();
    while (node) {
        int order = CompareNames(node->name, name);
        if (order == 0) {
            return node;
        }
        node = order < 0 ? node->greater.get() : node->smaller.get();
    }
    return nullptr;
}

NameNode* NameTree::insertName(std::string_view name) {
    // Points at the owning link itself, so an empty root and an empty child are filled in the same
    // way.
    std::unique_ptr<NameNode>* slot = &root_;
    while (*slot) {
        int order = CompareNames((*slot)->name, name);
        if (order == 0) {
            return nullptr;
        }
        slot = order < 0 ? &(*slot)->greater : &(*slot)->smaller;
    }
    *slot = std::make_unique<NameNode>();
    (*slot)->name = std::string(name);
    return slot->get();
}

NameNode* NameTree::findByValue(std::int32_t value) const {
    // Node first, then its whole greater subtree, then its smaller one.
    std::vector<NameNode*> pending;
    if (root_) {
        pending.push_back(root_.get());
    }
    const auto wanted = std::uint32_t(value);
    while (!pending.empty()) {
        NameNode* node = pending.back();
        pending.pop_back();
        // Only the stored value is masked: 0x01008000 is found as 0x008000, but a wanted value
        // with bits above the low 24 never matches.
        if ((std::uint32_t(node->value) & 0xFFFFFF) == wanted) {
            return node;
        }
        // The stack is last in, first out, so the smaller child is pushed first to be visited
        // last.
        if (node->smaller) {
            pending.push_back(node->smaller.get());
        }
        if (node->greater) {
            pending.push_back(node->greater.get());
        }
    }
    return nullptr;
}

void NameTree::freeTree() {
    // Unlink iteratively so that a long chain of names cannot exhaust the
    // stack through nested destructors.
    std::vector<std::unique_ptr<NameNode>> pending;
    if (root_) {
        pending.push_back(std::move(root_));
    }
    while (!pending.empty()) {
        // The node dies at the end of this pass, by which time both its links have been moved out.
        std::unique_ptr<NameNode> node = std::move(pending.back());
        pending.pop_back();
        if (node->greater) {
            pending.push_back(std::move(node->greater));
        }
        if (node->smaller) {
            pending.push_back(std::move(node->smaller));
        }
    }
}

} // namespace patch
