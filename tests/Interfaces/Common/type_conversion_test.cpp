// Data-type conversion table: every cell against a table written out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>

#include "Interfaces/Common/TypeConversion.h"

namespace {

// Type codes of the simple value.
enum : int16_t {
    Null = 0,
    ResourceId = 1,
    Uri = 2,
    String = 3,
    Boolean = 4,
    Int = 5,
    UInt = 6,
    Double = 7,
    Complex = 8,
    DateTime = 9,
    UInt64 = 10,
};

struct Row {
    int16_t requested;
    int16_t canonical;
    bool allowed;
};

// Every allowed pair (50), then refusals worth naming. Any pair not listed as allowed
// must be refused.
// clang-format off
const Row kRows[] = {
    // Requested null: any canonical type 0 to 10.
    {Null, Null, true}, {Null, ResourceId, true}, {Null, Uri, true}, {Null, String, true},
    {Null, Boolean, true}, {Null, Int, true}, {Null, UInt, true}, {Null, Double, true},
    {Null, Complex, true}, {Null, DateTime, true}, {Null, UInt64, true},
    // Resource identifier and URI: from resource identifier, URI or string.
    {ResourceId, ResourceId, true}, {ResourceId, Uri, true}, {ResourceId, String, true},
    {Uri, ResourceId, true}, {Uri, Uri, true}, {Uri, String, true},
    // String: from every type 1 to 10.
    {String, ResourceId, true}, {String, Uri, true}, {String, String, true}, {String, Boolean, true},
    {String, Int, true}, {String, UInt, true}, {String, Double, true}, {String, Complex, true},
    {String, DateTime, true}, {String, UInt64, true},
    // Boolean: from string, boolean and the number types.
    {Boolean, String, true}, {Boolean, Boolean, true}, {Boolean, Int, true}, {Boolean, UInt, true},
    {Boolean, Double, true}, {Boolean, UInt64, true},
    // Signed, unsigned and double: from string and the number types, not from boolean.
    {Int, String, true}, {Int, Int, true}, {Int, UInt, true}, {Int, Double, true}, {Int, UInt64, true},
    {UInt, String, true}, {UInt, Int, true}, {UInt, UInt, true}, {UInt, Double, true}, {UInt, UInt64, true},
    {Double, String, true}, {Double, Int, true}, {Double, UInt, true}, {Double, Double, true},
    {Double, UInt64, true},
    // Complex and date-time: only from the same type.
    {Complex, Complex, true},
    {DateTime, DateTime, true},

    // Refusals.
    {UInt64, UInt64, false},  // the whole unsigned 64-bit row is empty
    {UInt64, Int, false},
    {UInt64, String, false},
    {Int, Boolean, false},
    {Double, Boolean, false},
    {UInt64, Boolean, false},
    {Complex, String, false},
    {DateTime, String, false},
    {Complex, DateTime, false},
    {ResourceId, Null, false},
    {String, Null, false},
    {Null, 11, false},
    {Null, 15, false},
    {11, 11, false},
    {15, 15, false},
    // Codes without a cell.
    {16, Null, false},
    {Null, 16, false},
    {-1, Null, false},
    {Null, -1, false},
    {INT16_MAX, INT16_MAX, false},
    {INT16_MIN, INT16_MIN, false},
    {255, String, false},
    {String, 256, false},
};
// clang-format on

}  // namespace

TEST(TypeConversion, TableMatchesTheHandWrittenRows)
{
    std::set<std::pair<int16_t, int16_t>> allowed;
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << "requested " << r.requested << " canonical " << r.canonical);
        EXPECT_EQ(ZEB::CanConvert(r.requested, r.canonical), r.allowed);
        if (r.allowed)
            allowed.emplace(r.requested, r.canonical);
    }
    ASSERT_EQ(allowed.size(), 50u);

    // Every other cell, and the table itself, is zero; allowed cells hold 1.
    for (int16_t req = 0; req < ZEB::TypeCodeCount; ++req) {
        for (int16_t can = 0; can < ZEB::TypeCodeCount; ++can) {
            const bool expected = allowed.count({req, can}) != 0;
            EXPECT_EQ(ZEB::CanConvert(req, can), expected) << req << "," << can;
            EXPECT_EQ(ZEB::TypeConversionMatrix[req][can], expected ? 1 : 0) << req << "," << can;
        }
    }
}
