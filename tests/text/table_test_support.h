// Helpers for the character table tests: a fresh table and a workspace
// to write table files into.
#pragma once

#include "support/workspace.h"
#include "text/char_table.h"

#include <gtest/gtest.h>

#include <string>

namespace text_testing {

class TableTest : public ::testing::Test {
  protected:
    // Writes `contents` as `name` and loads it into the table.
    TableLoadResult load(const std::string& contents, const std::string& name = "font.txt") {
        ws.write(name, contents);
        return table.load(ws.path(name));
    }
    // Loads `contents` and expects it to succeed.
    int mustLoad(const std::string& contents, const std::string& name = "font.txt") {
        TableLoadResult r = load(contents, name);
        EXPECT_NE(r.font, 0) << contents;
        for (const TableMessage& m : r.messages) {
            ADD_FAILURE() << "message " << m.code << " " << m.data0 << " at " << m.line << ","
                          << m.column;
        }
        return r.font;
    }
    [[nodiscard]] std::string text(int slot, int entry) const {
        auto t = table.text(slot, entry);
        return t ? std::string(*t) : std::string("<none>");
    }
    [[nodiscard]] std::uint8_t flags(int slot, int entry) const {
        return table.slot(slot).entryFlags[static_cast<std::size_t>(entry)];
    }

    testing_support::Workspace ws;
    CharTable table;
};

} // namespace text_testing
