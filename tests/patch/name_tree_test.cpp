/*
 * Checks a tree of named values: names are inserted and found without regard to letter case, while
 * a search by value depends on the order in which nodes are visited. Each test builds its own tree
 * and sets values through the node that insertName returns, which is null when the name is already
 * held.
 */
#include "patch/name_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using patch::NameTree;

TEST(NameTree, NamesCompareWithoutLetterCase) {
    NameTree tree;
    ASSERT_NE(tree.insertName("Wait"), nullptr);
    EXPECT_EQ(tree.insertName("WAIT"), nullptr);
    ASSERT_NE(tree.findByName("wait"), nullptr);
    EXPECT_EQ(tree.findByName("wait")->name, "Wait");
    EXPECT_EQ(tree.findByName("wai"), nullptr);
    EXPECT_EQ(tree.findByName("waits"), nullptr);
    // Bytes above 7Fh are ordinary characters, not folded.
    ASSERT_NE(tree.insertName("\xC4x"), nullptr);
    EXPECT_EQ(tree.findByName("\xE4x"), nullptr);
    // "_" (5Fh) lies between the upper- and lower-case letters; folding
    // puts it below them.
    ASSERT_NE(tree.insertName("a_b"), nullptr);
    ASSERT_NE(tree.insertName("aab"), nullptr);
    EXPECT_NE(tree.findByName("A_B"), nullptr);
    EXPECT_NE(tree.findByName("AAB"), nullptr);
}

TEST(NameTree, FindByValueVisitsNodeThenGreaterThenSmaller) {
    NameTree tree;
    tree.insertName("m")->value = 0x02C08000; // root; count in bits 24..31
    tree.insertName("a")->value = 0x7E0000;
    tree.insertName("z")->value = 0xC08000;
    tree.insertName("b")->value = 0x7E0000;
    // The top byte of 0x02C08000 is ignored, so the root matches before z does.
    EXPECT_EQ(tree.findByValue(0xC08000)->name, "m");
    EXPECT_EQ(tree.findByValue(0x7E0000)->name, "a");
    EXPECT_EQ(tree.findByValue(0x123456), nullptr);

    NameTree second;
    second.insertName("m")->value = 1;
    second.insertName("a")->value = 5;
    second.insertName("z")->value = 5;
    // Both children hold 5; z, the greater, is visited first.
    EXPECT_EQ(second.findByValue(5)->name, "z");
}

} // namespace
