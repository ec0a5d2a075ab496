// ImageMagick from Debian's packages as an independent reader and writer
// of pictures for the tests.
#pragma once

#include <cstdio>
#include <string>

namespace graphics_testing {

inline std::string RunCommand(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return "";
    }
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        output += buffer;
    }
    ::pclose(pipe);
    return output;
}

// The tool's path when it is the real ImageMagick; empty when it is not
// installed.
inline std::string FindImageMagick(const std::string& name) {
    for (const std::string& candidate : {"/usr/bin/" + name, name}) {
        if (RunCommand(candidate + " -version 2>/dev/null").find("ImageMagick") !=
            std::string::npos) {
            return candidate;
        }
    }
    return "";
}

} // namespace graphics_testing
