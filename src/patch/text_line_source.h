// The lines of patch files read through the text reader.
#pragma once

#include "patch/line_source.h"
#include "text/text_source.h"

namespace patch {

class TextLineSource final : public LineSource {
  public:
    TextLineSource() : source_(TextSource::SKIP_SPACE) {}

    // Patch files and the files they include have no default extension.
    bool open(const std::string& name) override { return source_.open(name, ""); }
    void pushFile() override { source_.pushFile(); }
    bool popFile() override { return source_.popFile(); }
    bool atEnd() override { return source_.atEnd(); }
    std::string currentLine() override { return source_.currentLine(); }
    void skipLine() override { source_.skipLine(); }
    std::string fileName() override { return source_.fileName(); }
    int tokenLine() override { return source_.tokenLine(); }
    std::optional<std::pair<int, int>> nulByte() override {
        if (const std::optional<NulPosition> nul = source_.nulByte()) {
            return std::pair{nul->line, nul->column};
        }
        return std::nullopt;
    }

  private:
    TextSource source_;
};

} // namespace patch
