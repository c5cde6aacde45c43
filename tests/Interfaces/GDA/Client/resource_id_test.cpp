// Resource identifier: text forms, ordering and the 16-byte form.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "Interfaces/GDA/Client/ResourceID.h"

namespace {

using GDA::DAFIdentifiers::CResourceID;
using GDA::DAFIdentifiers::ResourceID;

// The four 32-bit halves in the order the text forms print them: container high, container low,
// fragment high, fragment low.
struct Words {
    uint32_t ch, cl, fh, fl;
};

// Builds a raw ResourceID from Words, so each expected value in the tables reads in the same order
// as its printed form.
ResourceID Make(Words w)
{
    ResourceID r;
    r.container.high = w.ch;
    r.container.low = w.cl;
    r.fragment.high = w.fh;
    r.fragment.low = w.fl;
    return r;
}

// One input for the CResourceID string constructor and the words it must produce. A field that
// does not read stops the parse and leaves it and the later fields zero, so "{12-zz-34-56}" gives
// 0x12 and then zeros.
struct ParseCase {
    const char* text;
    Words words;
};

// clang-format off
const ParseCase kParse[] = {
    {"{00000000-00000000-7FFFFFFF-00000000}", {0, 0, 0x7FFFFFFF, 0}},
    {"{0000000a-0000000b-7fffffff-deadbeef}", {0xA, 0xB, 0x7FFFFFFF, 0xDEADBEEF}},
    {"{1:2:3:4)",                              {1, 2, 3, 4}},
    {"{a(b)c(d)",                              {0xA, 0xB, 0xC, 0xD}},
    // Only a leading brace selects the braced form.
    {"(1:2:3:4)",                              {0, 0, 0, 0}},
    {"{1- 2-  3-4 trailing text",              {1, 2, 3, 4}},
    {"{00000001-00000002}",                    {1, 2, 0, 0}},
    {"{00000001-",                             {1, 0, 0, 0}},
    {"{12-zz-34-56}",                          {0x12, 0, 0, 0}},
    {"{",                                      {0, 0, 0, 0}},
    {"",                                       {0, 0, 0, 0}},
    // Over-long braced numbers keep their low 32 bits; leading zeros never matter.
    {"{000000000000000000000000000000001-2-3-4}", {1, 2, 3, 4}},
    {"{123456789ABCDEF01-2-3-4}",              {0xABCDEF01, 2, 3, 4}},
    // Plain form: eight digits at a time.
    {"0000000100000002000000030000000A",       {1, 2, 3, 0xA}},
    {"0000000100000002000000030000000AFFFF",   {1, 2, 3, 0xA}},
    {"00000001000000020000000300000004567",    {1, 2, 3, 4}},
    {"0000000100000002",                       {1, 2, 0, 0}},
    {"000000010000000",                        {1, 0, 0, 0}},
    {"xyz",                                    {0, 0, 0, 0}},
};
// clang-format on

TEST(ResourceID, ParsesBothForms)
{
    for (const ParseCase& c : kParse) {
        SCOPED_TRACE(c.text);
        // On a mismatch, the streamed ToString shows what was actually read, next to the input
        // text from SCOPED_TRACE.
        CResourceID id{std::string(c.text)};
        EXPECT_TRUE(id == Make(c.words)) << id.ToString();
    }
}

TEST(ResourceID, PrintsAndReadsBack)
{
    CResourceID null;
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(null.ToString(), "{00000000-00000000-00000000-00000000}");
    EXPECT_TRUE(null == ResourceID{});

    CResourceID id(Make({0x0102ABCD, 0xFFFFFFFF, 0x7FFFFFFF, 0}));
    EXPECT_FALSE(id.IsNull());
    EXPECT_EQ(id.ToString(), "{0102ABCD-FFFFFFFF-7FFFFFFF-00000000}");
    EXPECT_EQ(id.ToHexString(), "0102ABCDFFFFFFFF7FFFFFFF00000000");
    // Both text forms must read back to the same identifier: the braced form from ToString and the
    // plain 32-digit form from ToHexString.
    EXPECT_TRUE(CResourceID(id.ToString()) == id);
    EXPECT_TRUE(CResourceID(id.ToHexString()) == id);
}

// The rows show comparison runs container high, container low, fragment high, fragment low, each
// word unsigned, so 0x80000000 sorts after 1 rather than before 0.
TEST(ResourceID, OrdersUnsignedContainerFirst)
{
    // Each row orders strictly before the next.
    const Words ordered[] = {
        {0, 0, 0, 0},          {0, 0, 0, 1},          {0, 0, 0, 0xFFFFFFFF}, {0, 0, 1, 0},
        {0, 0, 0xFFFFFFFF, 0}, {0, 1, 0, 0},          {0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {1, 0, 0, 0},          {0x80000000, 0, 0, 0}, {0xFFFFFFFF, 0, 0, 0},
    };
    std::map<ResourceID, int, GDA::DAFIdentifiers::ResourceIDLess> sorted;
    const int n = static_cast<int>(std::size(ordered));
    // Inserting in reverse means the map's comparator, not the insertion order, must produce the
    // 0, 1, 2 ... sequence checked below.
    for (int i = n - 1; i >= 0; --i)
        sorted[Make(ordered[i])] = i;
    int expect = 0;
    for (const auto& entry : sorted)
        EXPECT_EQ(entry.second, expect++);
    // Each adjacent pair checks a strict ordering: a<b holds, b<a does not, the two differ, and
    // a<a is false.
    for (int i = 0; i + 1 < n; ++i) {
        CResourceID a(Make(ordered[i]));
        CResourceID b(Make(ordered[i + 1]));
        EXPECT_TRUE(a < b) << i;
        EXPECT_FALSE(b < a) << i;
        EXPECT_TRUE(a != b);
        EXPECT_FALSE(a < a);
    }
}

TEST(ResourceID, BytesMostSignificantFirst)
{
    // Each word is written most significant byte first, with the words in print order, so this
    // identifier gives bytes 1 through 16.
    CResourceID id(Make({0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10}));
    uint8_t bytes[16] = {};
    id.ToBytes(bytes);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[i], i + 1) << i;
    CResourceID back;
    // Assigning from a byte array reads the same layout back, so the round trip must give the
    // original.
    back = bytes;
    EXPECT_TRUE(back == id);

    // 0xFF followed by zeros makes container high 0xFF000000, 0x80 in the eighth byte is the low
    // byte of container low, and 1 in the last byte is fragment low.
    const uint8_t high[16] = {0xFF, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 1};
    back.FromBytes(high);
    EXPECT_TRUE(back == Make({0xFF000000, 0x80, 0, 1}));
}

}  // namespace
