// Tokens of live objects: wire form, lookup, removal and wrap-around.
#include <gtest/gtest.h>

#include "zebutil/TokenTable.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_token_table_test {

namespace {

using TAVREL::FormatToken;
using TAVREL::ParseToken;
using TAVREL::TokenTable;

// FormatToken always writes eight upper-case hex digits, zero-padded, while ParseToken takes only
// exactly eight hex digits in either case, with no prefix, sign or spaces.
TEST(TokenTable, WireForm)
{
    EXPECT_EQ(FormatToken(0x2A), "0000002A");
    EXPECT_EQ(FormatToken(0xFFFFFFFFu), "FFFFFFFF");
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    const Case cases[] = {
        {"0000002A", true, 0x2A}, {"deadBEEF", true, 0xDEADBEEF}, {"2A", false, 0},
        {"000000002A", false, 0}, {"0000002G", false, 0},         {"0x00002A", false, 0},
        {"", false, 0},           {" 000002A", false, 0},
    };
    for (const auto& c : cases) {
        // Starting at 7 shows that a refused parse leaves the output untouched: "2A" fails, so
        // token must still read 7 afterwards.
        uint32_t token = 7;
        EXPECT_EQ(ParseToken(c.text, token), c.ok) << c.text;
        EXPECT_EQ(token, c.ok ? c.value : 7u) << c.text;
    }
}

TEST(TokenTable, OnlyLiveTokensFindTheirObject)
{
    TokenTable<int> table;
    int a = 1, b = 2;
    const uint32_t ta = table.Add(&a);
    const uint32_t tb = table.Add(&b);
    EXPECT_NE(ta, 0u);
    EXPECT_NE(ta, tb);
    EXPECT_EQ(table.Find(ta), &a);
    EXPECT_EQ(table.Find(FormatToken(tb)), &b);
    // tb + 100 was never handed out, so no object answers to it.
    EXPECT_EQ(table.Find(tb + 100), nullptr);
    EXPECT_EQ(table.Find("not a handle"), nullptr);
    EXPECT_TRUE(table.Remove(ta));
    // A token that was already removed cannot be removed a second time.
    EXPECT_FALSE(table.Remove(ta));
    EXPECT_EQ(table.Find(ta), nullptr);
    EXPECT_EQ(table.Find(FormatToken(ta)), nullptr);
}

TEST(TokenTable, WrapSkipsZero)
{
    // The constructor's value is the first token handed out; after 0xFFFFFFFF the counter wraps
    // past 0 and goes on at 1.
    TokenTable<int> table(0xFFFFFFFEu);
    int x = 0;
    EXPECT_EQ(table.Add(&x), 0xFFFFFFFEu);
    EXPECT_EQ(table.Add(&x), 0xFFFFFFFFu);
    EXPECT_EQ(table.Add(&x), 1u); // 0 is never handed out
    EXPECT_EQ(table.Find(0u), nullptr);
}

} // namespace

}  // namespace file_token_table_test
