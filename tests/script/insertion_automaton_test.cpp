/*
 * Runs short script texts through a TextSource driven by InsertionAutomaton() and checks the whole
 * token sequence, both code and exact text. Each case goes through Tokens, which puts the text in
 * a workspace file, opens it and pulls tokens until TOKEN_END. Because complete vectors are
 * compared, a missing, extra or differently split token fails the case.
 */
#include "script/insertion_automaton.h"
#include "support/workspace.h"
#include "text/text_source.h"

#include <gtest/gtest.h>

namespace {

struct Token {
    std::int32_t code;
    std::string text;
    bool operator==(const Token&) const = default;
};

std::vector<Token> Tokens(const std::string& text) {
    testing_support::Workspace ws;
    ws.write("s.txt", text);
    TextSource source(TextSource::SKIP_SPACE);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function must
    // return one; after a failed open the loop below still runs.
    EXPECT_TRUE(source.open(ws.path("s.txt"), ""));
    source.setAutomaton(&InsertionAutomaton());
    std::vector<Token> tokens;
    // Only TOKEN_END stops the loop and it is not stored; TOKEN_NONE is kept, so characters that
    // match no token show up in the result.
    for (std::int32_t code = source.nextToken(); code != TOKEN_END; code = source.nextToken()) {
        tokens.push_back({code, source.tokenText()});
    }
    return tokens;
}

TEST(InsertionAutomaton, KeywordsInAnyCaseAndTheLongestWins) {
    // The token text keeps the input's case, while the code is the same for "LOAD" and "load".
    EXPECT_EQ(Tokens("LOAD load PointerTable pointertablelow POINTERTABLEHIGH pointertablebank"),
              (std::vector<Token>{{INSERT_LOAD, "LOAD"},
                                  {INSERT_LOAD, "load"},
                                  {INSERT_POINTERTABLE, "PointerTable"},
                                  {INSERT_POINTERTABLELOW, "pointertablelow"},
                                  {INSERT_POINTERTABLEHIGH, "POINTERTABLEHIGH"},
                                  {INSERT_POINTERTABLEBANK, "pointertablebank"}}));
    EXPECT_EQ(Tokens("firstpointer pointerfrequency pointersize textaddress"),
              (std::vector<Token>{{INSERT_FIRSTPOINTER, "firstpointer"},
                                  {INSERT_POINTERFREQUENCY, "pointerfrequency"},
                                  {INSERT_POINTERSIZE, "pointersize"},
                                  {INSERT_TEXTADDRESS, "textaddress"}}));
    // A keyword run on by other letters ends where the keyword ends.
    EXPECT_EQ(Tokens("pointertablex"),
              (std::vector<Token>{{INSERT_POINTERTABLE, "pointertable"}, {TOKEN_NONE, "x"}}));
}

TEST(InsertionAutomaton, NumbersStringsAndBrackets) {
    // A trailing h decides the number's kind: "1Fh" is hex, but "12AB" without it counts as
    // decimal despite its letters. "1ax" stops at "1a" because x is no hex digit. The semicolon is
    // a token by itself, so the string behind it is still read, and an empty pair of quotes gives
    // two TOKEN_NONE instead of a string.
    EXPECT_EQ(Tokens("18000h (2000) FFh 1Fh 12AB 1ax ; \"jp.txt\" [0000] \"\""),
              (std::vector<Token>{{INSERT_HEX_NUMBER, "18000h"},
                                  {INSERT_OPEN_PAREN, "("},
                                  {INSERT_DECIMAL_NUMBER, "2000"},
                                  {INSERT_CLOSE_PAREN, ")"},
                                  {INSERT_HEX_NUMBER, "FFh"},
                                  {INSERT_HEX_NUMBER, "1Fh"},
                                  {INSERT_DECIMAL_NUMBER, "12AB"},
                                  {INSERT_DECIMAL_NUMBER, "1a"},
                                  {TOKEN_NONE, "x"},
                                  {INSERT_COMMENT, ";"},
                                  {INSERT_STRING, "\"jp.txt\""},
                                  {INSERT_OPEN_BRACKET, "["},
                                  {INSERT_DECIMAL_NUMBER, "0000"},
                                  {INSERT_CLOSE_BRACKET, "]"},
                                  {TOKEN_NONE, "\""},
                                  {TOKEN_NONE, "\""}}));
}

} // namespace
