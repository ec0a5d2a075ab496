// MD5 and SHA-1 against the published test vectors, and against the
// system's md5sum and sha1sum on lengths around the padding's edges.
#include "ips/digests.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using testing_support::Bytes;

// Checks the two digest functions in two ways: first against fixed hex strings for known messages,
// then against whatever the system tools report for generated data. Both tests turn input into a
// byte vector, hash it and compare the lower-case hex text. The second test writes each input to a
// fresh workspace and starts a process per digest, so it skips itself where the tools are absent.
Bytes Of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The first word `command` prints for `bytes` on its standard input, or
// the empty text when it cannot be run.
std::string RunDigestTool(const std::string& command, const Bytes& bytes) {
    testing_support::Workspace ws;
    ws.write("input.bin", bytes);
    const std::string line = command + " '" + ws.path("input.bin") + "' 2>/dev/null";
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) {
        return "";
    }
    char buffer[128] = {};
    // A command that cannot start still gives a pipe from the shell, but prints nothing there, so
    // the null result of fgets becomes the empty text.
    std::string out = std::fgets(buffer, sizeof buffer, pipe) ? buffer : "";
    pclose(pipe);
    // The tools print the digest, a space and then the file name; cutting at the first space
    // leaves the hex digits.
    return out.substr(0, out.find(' '));
}

} // namespace

TEST(Digests, PublishedVectors) {
    struct Vector {
        std::string input;
        const char* md5;
        const char* sha1;
    };
    const Vector vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0",
         "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "8215ef0796a20bcaaae116d3876c664a", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
         "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.input.substr(0, 20));
        EXPECT_EQ(digests::ToHex(digests::ComputeMd5(Of(v.input))), v.md5);
        EXPECT_EQ(digests::ToHex(digests::ComputeSha1(Of(v.input))), v.sha1);
    }
}

TEST(Digests, AgreeWithTheSystemToolsAroundBlockEdges) {
    if (RunDigestTool("md5sum", Of("x")).empty() || RunDigestTool("sha1sum", Of("x")).empty()) {
        GTEST_SKIP() << "md5sum or sha1sum not available";
    }
    // Padding adds at least nine bytes, a marker and an eight-byte length: 55 + 9 = 64 fits one
    // block, while 56 needs a second. The same edge returns at 119 and 120.
    for (std::size_t length : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 70000u}) {
        SCOPED_TRACE(length);
        Bytes bytes(length);
        for (std::size_t i = 0; i < length; ++i) {
            bytes[i] = std::uint8_t(i * 131 + i / 7);
        }
        EXPECT_EQ(digests::ToHex(digests::ComputeMd5(bytes)), RunDigestTool("md5sum", bytes));
        EXPECT_EQ(digests::ToHex(digests::ComputeSha1(bytes)), RunDigestTool("sha1sum", bytes));
    }
}
