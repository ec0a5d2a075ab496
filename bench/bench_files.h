// A folder of generated files for the benchmarks that work on files, made
// once per run and removed at its end.
#pragma once

#include "bench_data.h"
#include "platform/file_system.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

namespace bench_data {

class BenchFiles {
  public:
    static BenchFiles& instance() {
        static BenchFiles files;
        return files;
    }
    // The path of `name` in the folder, written by `make` the first time.
    template <typename Make> const std::string& file(const std::string& name, Make make) {
        auto it = paths_.find(name);
        if (it != paths_.end()) {
            return it->second;
        }
        std::string path = (dir_ / name).string();
        Bytes bytes = make();
        if (!platform::WriteFileAtomically(path, bytes)) {
            throw std::runtime_error("cannot write " + path);
        }
        return paths_.emplace(name, path).first->second;
    }
    [[nodiscard]] std::string path(const std::string& name) const { return (dir_ / name).string(); }

    ~BenchFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

  private:
    BenchFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvarin-bench-XXXXXX");
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        dir_ = pattern;
    }
    std::filesystem::path dir_;
    std::map<std::string, std::string> paths_;
};

inline Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

} // namespace bench_data
