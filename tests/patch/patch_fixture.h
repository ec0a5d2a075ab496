// Test fixtures for patch sessions: patch files held in memory, a
// recorder for the writes a session queues, and a harness that runs a
// session over a patch file and collects its errors.
#pragma once

#include "messages/error_record.h"
#include "patch/cpu_description.h"
#include "patch/line_source.h"
#include "patch/patch_session.h"
#include "rom/image_view.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace patch_testing {

using Files = std::map<std::string, std::string>;

// Reads files from a map, line by line, with a stack for includes.
class MemoryLineSource final : public patch::LineSource {
  public:
    explicit MemoryLineSource(const Files& files) : files_(files) {}

    bool open(const std::string& name) override {
        if (stack_.empty()) {
            stack_.emplace_back();
        }
        auto found = files_.find(name);
        if (found == files_.end()) {
            return false;
        }
        File& top = stack_.back();
        top.name = name.substr(
            name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
        top.text = found->second;
        top.position = 0;
        top.line = 1;
        top.tokenLine = 0;
        return true;
    }
    void pushFile() override { stack_.emplace_back(); }
    bool popFile() override {
        if (!stack_.empty()) {
            stack_.pop_back();
        }
        return !stack_.empty();
    }
    bool atEnd() override {
        return stack_.empty() || stack_.back().position >= stack_.back().text.size();
    }
    std::string currentLine() override {
        File& top = stack_.back();
        std::size_t end = top.text.find_first_of("\r\n", top.position);
        top.tokenLine = top.line;
        return top.text.substr(top.position,
                               end == std::string::npos ? std::string::npos : end - top.position);
    }
    void skipLine() override {
        File& top = stack_.back();
        std::size_t end = top.text.find('\n', top.position);
        top.position = end == std::string::npos ? top.text.size() : end + 1;
        if (end != std::string::npos) {
            ++top.line;
        }
    }
    std::string fileName() override { return stack_.empty() ? "" : stack_.back().name; }
    int tokenLine() override { return stack_.empty() ? 0 : stack_.back().tokenLine; }

  private:
    struct File {
        std::string name;
        std::string text;
        std::size_t position = 0;
        int line = 1;
        int tokenLine = 0;
    };
    const Files& files_;
    std::vector<File> stack_;
};

struct QueuedPatch {
    std::int32_t address;
    std::vector<std::uint8_t> bytes;
    bool operator==(const QueuedPatch&) const = default;
};

// An image view over no bytes that records the writes a session queues;
// CPU addresses map to offsets through `base` (linearly), and the base a
// jsl names is recorded in `mappingBase` rather than applied.
class RecordingTarget final : public rom::MemoryImageView {
  public:
    RecordingTarget() : MemoryImageView({}, LinearMapping(0xC00000)) {}

    [[nodiscard]] std::int64_t size() override { return imageSize; }
    [[nodiscard]] bool queue(std::int64_t offset, std::span<const std::uint8_t> bytes) override {
        queued.push_back(
            {std::int32_t(offset), std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
        return MemoryImageView::queue(offset, bytes);
    }
    [[nodiscard]] const RomMapping* mapping() override {
        mapping_ = LinearMapping(base);
        return &mapping_;
    }
    void setMappingBase(std::int32_t value) override { mappingBase = value; }

    std::int32_t base = 0xC00000;
    std::int64_t imageSize = 0x400000;
    std::int32_t mappingBase = -1;
    std::vector<QueuedPatch> queued;

  private:
    RomMapping mapping_;
};

// The parts of an error record a test compares.
struct Error {
    MessageId code = KVERR_NONE;
    std::string file;
    int line = 0;
    int column = 0;
    std::string data0;
    std::string data1;
    std::string data2;
    bool operator==(const Error&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Error& e) {
    return out << "{" << e.code << ", \"" << e.file << "\", " << e.line << ", " << e.column
               << ", \"" << e.data0 << "\", \"" << e.data1 << "\", \"" << e.data2 << "\"}";
}

inline Error LastError() {
    const ErrorRecord& record = TheErrorRecord();
    return {record.code,
            record.file.value_or(""),
            record.line,
            record.column,
            record.data[0].value_or(""),
            record.data[1].value_or(""),
            record.data[2].value_or("")};
}

// A session over the file "main.pat" of `files`.
class Harness {
  public:
    explicit Harness(const std::string& main, Files more = {},
                     patch::CpuDescription cpuDescription = patch::Make65816Description())
        : files(std::move(more)) {
        files["main.pat"] = main;
        session = std::make_unique<patch::PatchSession>(
            std::move(cpuDescription), std::make_unique<MemoryLineSource>(files), target);
        opened = session->open("main.pat");
    }

    // Compiles to the end (at most `limit` errors) and returns the errors.
    std::vector<Error> run(int limit = 50) {
        std::vector<Error> errors;
        while (session->compileLines() == patch::PatchSession::Result::Error) {
            errors.push_back(LastError());
            if (int(errors.size()) >= limit) {
                break;
            }
        }
        return errors;
    }

    Files files;
    RecordingTarget target;
    std::unique_ptr<patch::PatchSession> session;
    bool opened = false;
};

} // namespace patch_testing
