// Shared set-up of the ROM tests: a fresh image state, the run log on,
// and a workspace for the image files.
#pragma once

#include "driver/process_state.h"
#include "messages/error_record.h"
#include "platform/file_system.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"
#include "support/rom_builder.h"
#include "support/rom_log_capture.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

class RomTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_support::EnsureProcessLog();
        Reset();
    }
    void TearDown() override { Reset(); }

    static void Reset() { ResetProcessState(); }

    // Writes `rom` as `name` and loads it; fails the test when loading fails.
    std::string load(const testing_support::RomBuilder& rom, const std::string& name) {
        std::string path = rom.writeTo(ws, name);
        EXPECT_EQ(Kelvarin_LoadROM(path.c_str()), 1) << "loading " << name;
        return path;
    }

    static MessageId lastCode() { return TheErrorRecord().code; }
    static std::string lastFile() { return TheErrorRecord().file.value_or("(null)"); }
    static std::string lastData0() { return TheErrorRecord().data[0].value_or("(null)"); }

    testing_support::Workspace ws;
};
