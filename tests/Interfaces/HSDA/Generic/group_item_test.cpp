// Item tags and group items: initial states, qualities, requested-type
// conversions of item states and of values to write.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>

#include "Interfaces/Common/TypeConversion.h"
#include "Interfaces/HSDA/Generic/DAISValueConversion.h"
#include "fake_server.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_group_item_test {

namespace {

using namespace hsdatest;
using DAIS::DataAccess::Group::CItem;

// Each test gets a fresh FakeServer and a FakeManager over it, so item ids may repeat between
// tests but not within one.
class GroupItem : public ::testing::Test {
protected:
    ServerPtr<> server{new FakeServer()};
    FakeManager manager{server.get()};
};

TEST_F(GroupItem, TagStartsWithTheZeroOfItsTypeAndNotConnected)
{
    struct Case {
        int16_t type;
        std::function<bool(const SimpleValue&)> isZero;
    };
    // The zero of SV_DATETIME is not the epoch: its case asks only for a positive time with a
    // whole number of milliseconds.
    const Case cases[] = {
        {SV_BOOLEAN, [](const SimpleValue& v) { return !v.v.boolean_value; }},
        {SV_INT, [](const SimpleValue& v) { return v.v.int_value == 0; }},
        {SV_UNSIGNED, [](const SimpleValue& v) { return v.v.unsigned_value == 0; }},
        {SV_DOUBLE, [](const SimpleValue& v) { return v.v.double_value == 0.0; }},
        {SV_ULONGLONG, [](const SimpleValue& v) { return v.v.ulonglong_value.low == 0 && v.v.ulonglong_value.high == 0; }},
        {SV_DATETIME, [](const SimpleValue& v) { return v.v.date_time_value.time > 0 && v.v.date_time_value.microseconds % 1000 == 0; }},
        {SV_STRING, [](const SimpleValue& v) { return v.v.string_value.empty(); }},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A new id per case (ByID(1, 1), ByID(2, 1), ...) gives each type its own tag instead of
        // reusing the first.
        CTag* tag = server->AddTag(ByID(++n, 1), c.type, 3);
        EXPECT_EQ(tag->GetValue().GetType(), c.type);
        EXPECT_TRUE(c.isZero(tag->GetValue().Get()));
        // Quality 8 with user quality 0 is the not-connected state that every new tag starts in.
        EXPECT_EQ(tag->GetQuality().opc_quality, 8u);
        EXPECT_EQ(tag->GetQuality().user_quality, 0u);
        EXPECT_GT(tag->GetTimeStamp().time, 0);
    }
}

TEST_F(GroupItem, LastItemLeavingMovesTheTagQuality)
{
    struct Case {
        uint32_t opc, user, expectOpc, expectUser;
    };
    // Good qualities (0xC0, 0xD8, 0xC1) become 20 with the user quality kept; the others become 8
    // with the user quality cleared, as on a new tag.
    const Case cases[] = {
        {0xC0, 5, 20, 5},  // good: last known value, user quality kept
        {0xD8, 3, 20, 3},  // good, local override
        {0xC1, 0, 20, 0},  // good with a limit
        {24, 5, 8, 0},     // comm failure: not connected
        {0x40, 7, 8, 0},   // uncertain
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opc);
        ServerItemIdentification id = ByID(++n, 1);
        // Two items on the same id share one tag, so the tag's quality moves only when the second,
        // last item leaves.
        CItem* first = manager.AddItem(id, SV_INT, 0, true);
        CItem* second = manager.AddItem(id, SV_INT, 0, true);
        CTag* tag = first->GetTag();
        ASSERT_EQ(tag, second->GetTag());
        tag->SetQuality({c.opc, c.user});
        manager.RemoveItem(first);
        EXPECT_EQ(tag->GetQuality().opc_quality, c.opc) << "an item remains";
        manager.RemoveItem(second);
        EXPECT_EQ(tag->GetQuality().opc_quality, c.expectOpc);
        EXPECT_EQ(tag->GetQuality().user_quality, c.expectUser);
        // The tag outlives its items here, so its quality can still be read after both are gone.
        EXPECT_TRUE(tag->GetItems().empty());
    }
}

TEST_F(GroupItem, DescriptionResultAndErrors)
{
    TAVREL::SystemObjects::Lock lock(server->GetMutex());
    // Requested type 0 and client handle 77; the result and error checks below expect that handle
    // back.
    CItem* item = manager.AddItem(ByID(1, 2, "a.b"), SV_DOUBLE, 0, true, 77);
    EXPECT_EQ(item->requested_data_type, SV_DOUBLE) << "requested type 0 becomes the canonical type";
    EXPECT_EQ(item->canonical_data_type, SV_DOUBLE);
    EXPECT_EQ(item->access_rights, 3u);

    DataAccess::GroupEntry::Result result;
    item->GetResult(result);
    EXPECT_EQ(result.server_handle, item->GetServerHandle());
    EXPECT_EQ(result.client_handle, 77u);
    EXPECT_EQ(result.canonical_data_type, SV_DOUBLE);
    EXPECT_EQ(manager.FindItem(result.server_handle), item);

    DataAccess::GroupEntry::DetailedDescription d;
    item->GetDetailedDescription(d);
    EXPECT_EQ(d.server_handle, item->GetServerHandle());
    EXPECT_EQ(d.pathname, "a.b");
    // The low part of the fragment carries the first number given to ByID, here 1.
    EXPECT_EQ(d.item_id.resource.fragment.low, 1u);

    ItemError error;
    // A known code gets its reason text, "Bad Type" here; an unknown code such as 42 gets an empty
    // reason.
    item->MakeError(ERR_BAD_TYPE, error);
    EXPECT_EQ(error.err, ERR_BAD_TYPE);
    EXPECT_EQ(error.reason, "Bad Type");
    EXPECT_EQ(error.client_handle, 77u);
    EXPECT_EQ(error.server_handle, item->GetServerHandle());
    EXPECT_EQ(error.pathname, "a.b");
    item->MakeError(42, error);
    EXPECT_EQ(error.reason, "");
}

TEST_F(GroupItem, InactiveItemReportsOutOfService)
{
    TAVREL::SystemObjects::Lock lock(server->GetMutex());
    CItem* item = manager.AddItem(ByPath("p"), SV_INT, 0, false, 9);
    item->GetTag()->SetQuality({0xC0, 0});
    DataAccess::IO::ItemState state;
    item->GetItemState(state);
    // An inactive item reports quality 28 whatever its tag holds, here good 0xC0, while its handle
    // and time stamp are still reported.
    EXPECT_EQ(state.dais_quality.opc_quality, 28u);
    EXPECT_EQ(state.client_handle, 9u);
    EXPECT_EQ(state.time_stamp.time, item->GetTimeStamp().time);
    EXPECT_EQ(state.time_stamp.microseconds, item->GetTimeStamp().microseconds);
}

TEST_F(GroupItem, SetStateReportsChangesAndFeedsTheTag)
{
    TAVREL::SystemObjects::Lock lock(server->GetMutex());
    CItem* item = manager.AddItem(ByPath("p"), SV_INT, 0, true);
    DataAccess::IO::ItemState state;
    state.value.type = SV_INT;
    state.value.v.int_value = 5;
    state.dais_quality = {0xC0, 0};
    state.time_stamp.time = 1000;
    // A change in value or quality returns true, and on this active item the value and time stamp
    // are written through to the tag.
    EXPECT_TRUE(item->SetState(state));
    EXPECT_EQ(item->GetTag()->GetValue().Get().v.int_value, 5);
    EXPECT_EQ(item->GetTag()->GetTimeStamp().time, 1000);
    // m_changed is cleared by hand, so the next call shows whether it sets it again.
    item->m_changed = false;
    state.time_stamp.time = 1001;
    // Only the time stamp differs, 1000 against 1001: no change is reported and m_changed stays
    // false, yet the item's time stamp still moves.
    EXPECT_FALSE(item->SetState(state)) << "same value and quality";
    EXPECT_FALSE(item->m_changed);
    EXPECT_EQ(item->GetTimeStamp().time, 1001);
    state.dais_quality.user_quality = 1;
    // User quality 0 to 1 counts as a change; SetQuality then returns false for the same quality
    // and true for 0x18.
    EXPECT_TRUE(item->SetState(state));
    EXPECT_FALSE(item->SetQuality(state.dais_quality));
    EXPECT_TRUE(item->SetQuality({0x18, 1}));

    CItem* idle = manager.AddItem(ByPath("q"), SV_INT, 0, false);
    state.value.v.int_value = 6;
    // An inactive item still reports its own change, but its tag keeps its initial 0.
    EXPECT_TRUE(idle->SetState(state));
    EXPECT_EQ(idle->GetTag()->GetValue().Get().v.int_value, 0) << "an inactive item does not feed its tag";
}

// Builds a SimpleValue of the given type and lets the caller fill only the union member that type
// uses.
SimpleValue Val(int16_t type, std::function<void(SimpleValueData&)> fill)
{
    SimpleValue v;
    v.type = type;
    fill(v.v);
    return v;
}

SimpleValue Str(const std::string& s) { return Val(SV_STRING, [s](SimpleValueData& v) { v.string_value = s; }); }
SimpleValue Uri(const std::string& s) { return Val(SV_URI, [s](SimpleValueData& v) { v.uri_value = s; }); }
SimpleValue Bool(bool b) { return Val(SV_BOOLEAN, [b](SimpleValueData& v) { v.boolean_value = b; }); }
SimpleValue Int(int32_t i) { return Val(SV_INT, [i](SimpleValueData& v) { v.int_value = i; }); }
SimpleValue UInt(uint32_t u) { return Val(SV_UNSIGNED, [u](SimpleValueData& v) { v.unsigned_value = u; }); }
SimpleValue Dbl(double d) { return Val(SV_DOUBLE, [d](SimpleValueData& v) { v.double_value = d; }); }
// Splits the 64-bit value into 32-bit halves: 0x100000005 gives low 5 and high 1, which reads back
// as the text 4294967301.
SimpleValue U64(uint64_t x)
{
    return Val(SV_ULONGLONG, [x](SimpleValueData& v) {
        v.ulonglong_value.low = static_cast<uint32_t>(x);
        v.ulonglong_value.high = static_cast<uint32_t>(x >> 32);
    });
}
// The arguments run container high, container low, fragment high, fragment low, the order of the
// colon-separated text: Res(0, 1, 0x7FFFFFFF, 2) reads as "0:1:2147483647:2".
SimpleValue Res(uint32_t ch, uint32_t cl, uint32_t fh, uint32_t fl)
{
    return Val(SV_RESOURCE, [=](SimpleValueData& v) {
        v.resource_value.container = {cl, ch};
        v.resource_value.fragment = {fl, fh};
    });
}
SimpleValue Cpx(double r, double i) { return Val(SV_COMPLEX, [=](SimpleValueData& v) { v.complex_value = {r, i}; }); }
SimpleValue Time(int64_t t, int32_t us)
{
    return Val(SV_DATETIME, [=](SimpleValueData& v) {
        v.date_time_value.time = t;
        v.date_time_value.microseconds = us;
    });
}
// Relabels a value with another type code without touching its data.
SimpleValue As(int16_t type, SimpleValue v)
{
    v.type = type;
    return v;
}

// A braced resource id that kReads expects to read as Res(0, 1, 0, 2) from both SV_URI and
// SV_STRING, while the short "{1-2-3-4}" in kUnconvertible is refused.
const char* const kBraced = "{00000000-00000001-00000000-00000002}";

// Item state of a good item of the canonical type read in the requested type.
struct ReadCase {
    // Differs from tagValue's type in every case of kReads and kUnconvertible;
    // SameTypeCopiesTheValue covers a read in the canonical type itself.
    int16_t requested;
    SimpleValue tagValue; // of the canonical type
    SimpleValue expected; // of the requested type
};

// clang-format off
const ReadCase kReads[] = {
    {SV_URI,    Res(0, 1, 0x7FFFFFFF, 2), As(SV_URI, Uri("0:1:2147483647:2"))},
    {SV_STRING, Res(0, 1, 0x7FFFFFFF, 2), Str("0:1:2147483647:2")},
    {SV_RESOURCE, Uri(kBraced),           Res(0, 1, 0, 2)},
    {SV_STRING, Uri("urn:a"),             Str("urn:a")},
    {SV_RESOURCE, Str(kBraced),           Res(0, 1, 0, 2)},
    {SV_URI,    Str("urn:b"),             Uri("urn:b")},
    {SV_BOOLEAN, Str("True"),             Bool(true)},
    {SV_INT,    Str("-12"),               Int(-12)},
    {SV_UNSIGNED, Str("4000000000"),      UInt(4000000000u)},
    {SV_DOUBLE, Str("2.5"),               Dbl(2.5)},
    {SV_STRING, Bool(true),               Str("true")},
    {SV_STRING, Int(-5),                  Str("-5")},
    {SV_BOOLEAN, Int(-5),                 Bool(true)},
    {SV_UNSIGNED, Int(7),                 UInt(7)},
    {SV_DOUBLE, Int(-5),                  Dbl(-5.0)},
    {SV_STRING, UInt(4000000000u),        Str("4000000000")},
    {SV_BOOLEAN, UInt(0),                 Bool(false)},
    {SV_INT,    UInt(7),                  Int(7)},
    {SV_DOUBLE, UInt(4000000000u),        Dbl(4e9)},
    {SV_STRING, Dbl(2.75),                Str("2.750000")},
    {SV_BOOLEAN, Dbl(0.25),               Bool(true)},
    {SV_INT,    Dbl(-2.75),               Int(-2)},
    {SV_UNSIGNED, Dbl(2.75),              UInt(2)},
    {SV_STRING, Cpx(1.5, -2),             Str("1.500000 + -2.000000i")},
    {SV_STRING, Time(0, 5),               Str("1970-01-01T00:00:00.0000050")},
    {SV_STRING, U64(0x100000005ull),      Str("4294967301")},
    {SV_BOOLEAN, U64(5),                  Bool(true)},
    {SV_INT,    U64(5),                   Int(5)},
    {SV_UNSIGNED, U64(5),                 UInt(5)},
    {SV_DOUBLE, U64(5),                   Dbl(5.0)},
};

// Values that do not fit the requested type: bad quality, never a made-up value.
const ReadCase kUnconvertible[] = {
    {SV_INT,      Str("abc"),         Int(0)},
    {SV_INT,      Str("12x"),         Int(0)},
    {SV_INT,      Str(" 12"),         Int(0)},
    {SV_INT,      Str("2.5"),         Int(0)},
    {SV_INT,      Str("2147483648"),  Int(0)},
    {SV_DOUBLE,   Str(""),            Dbl(0)},
    {SV_DOUBLE,   Str("1e999"),       Dbl(0)},
    {SV_BOOLEAN,  Str("maybe"),       Bool(false)},
    {SV_UNSIGNED, Str("-1"),          UInt(0)},
    {SV_UNSIGNED, Str("5000000000"),  UInt(0)},
    {SV_UNSIGNED, Int(-5),            UInt(0)},
    {SV_INT,      UInt(4000000000u),  Int(0)},
    {SV_INT,      Dbl(1e10),          Int(0)},
    {SV_UNSIGNED, Dbl(-1.5),          UInt(0)},
    {SV_INT,      U64(1ull << 40),    Int(0)},
    {SV_RESOURCE, Uri("http://x"),    Res(0, 0, 0, 0)},
    {SV_RESOURCE, Str("{1-2-3-4}"),   Res(0, 0, 0, 0)},
};
// clang-format on

class ItemRead : public GroupItem {
protected:
    // The tag's canonical type comes from tagValue and the item requests c.requested; n serves as
    // both the id and the client handle, so each case gets its own tag.
    DataAccess::IO::ItemState Read(const ReadCase& c, uint32_t n)
    {
        TAVREL::SystemObjects::Lock lock(server->GetMutex());
        CItem* item = manager.AddItem(ByID(n, 1), c.tagValue.type, c.requested, true, n);
        item->GetTag()->SetValue(c.tagValue);
        // The tag holds good quality 0xC0, so any other quality in the result comes from the
        // conversion.
        item->GetTag()->SetQuality({0xC0, 0});
        DataAccess::IO::ItemState state;
        item->GetItemState(state);
        EXPECT_EQ(state.client_handle, n);
        return state;
    }
};

TEST_F(ItemRead, EveryAdmittedPairConverts)
{
    std::map<std::pair<int16_t, int16_t>, bool> covered;
    uint32_t n = 0;
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(std::to_string(c.tagValue.type) + " as " + std::to_string(c.requested));
        // A pair that the conversion table refuses does not belong in kReads, so it stops the test
        // at once instead of failing later.
        ASSERT_TRUE(ZEB::CanConvert(c.requested, c.tagValue.type));
        DataAccess::IO::ItemState state = Read(c, ++n);
        EXPECT_EQ(state.dais_quality.opc_quality, 0xC0u);
        // On failure, the message shows the string member and the type code of what came back.
        EXPECT_TRUE(SimpleValueEquals(state.value, c.expected))
            << state.value.v.string_value << " " << state.value.type;
        covered[{c.requested, c.tagValue.type}] = true;
    }
    // The table covers every pair the conversion table admits between two different types.
    for (int16_t r = 1; r < ZEB::TypeCodeCount; ++r) {
        // Codes run from 1 to TypeCodeCount - 1, skipping 0, which as a requested type means the
        // canonical type; same-type pairs are left out because they copy the value.
        for (int16_t c = 1; c < ZEB::TypeCodeCount; ++c) {
            if (r != c && ZEB::CanConvert(r, c)) {
                EXPECT_TRUE(covered.count({r, c})) << "pair not covered: requested " << r << ", canonical " << c;
            }
        }
    }
}

TEST_F(ItemRead, UnconvertibleValueGivesConfigurationError)
{
    uint32_t n = 100;
    for (const ReadCase& c : kUnconvertible) {
        SCOPED_TRACE(std::to_string(c.tagValue.type) + " as " + std::to_string(c.requested) + " " +
                     c.tagValue.v.string_value);
        DataAccess::IO::ItemState state = Read(c, ++n);
        // Quality 0x04 comes with a zeroed value of the requested type, so a partial parse such as
        // 12 from "12x" is never passed on.
        EXPECT_EQ(state.dais_quality.opc_quality, 0x04u);
        EXPECT_EQ(state.value.type, c.requested);
        EXPECT_TRUE(SimpleValueEquals(state.value, c.expected));
    }
}

TEST_F(ItemRead, SameTypeCopiesTheValue)
{
    // A sequence type read in its own type, whose data must arrive unchanged with good quality.
    SimpleValue seq = Val(SV_SEQ_DOUBLE, [](SimpleValueData& v) { v.double_seq = {1.0, 2.0}; });
    DataAccess::IO::ItemState state = Read({SV_SEQ_DOUBLE, seq, seq}, 1);
    EXPECT_TRUE(SimpleValueEquals(state.value, seq));
    EXPECT_EQ(state.dais_quality.opc_quality, 0xC0u);
}

TEST_F(GroupItem, ValueToWriteConvertsToTheCanonicalType)
{
    struct Case {
        int16_t canonical;
        SimpleValue written;
        bool ok;
        SimpleValue expected;
    };
    // clang-format off
    const Case cases[] = {
        {SV_BOOLEAN,  Str("True"),   true,  Bool(true)},
        {SV_BOOLEAN,  Str("FALSE"),  true,  Bool(false)},
        {SV_BOOLEAN,  Str("1"),      true,  Bool(true)},
        {SV_BOOLEAN,  Str("yes"),    false, Str("yes")},
        {SV_BOOLEAN,  Int(3),        true,  Bool(true)},
        {SV_BOOLEAN,  UInt(0),       true,  Bool(false)},
        {SV_INT,      Str("42"),     true,  Int(42)},
        {SV_INT,      Str("4.2"),    false, Str("4.2")},
        {SV_INT,      UInt(7),       true,  Int(7)},
        {SV_INT,      UInt(4000000000u), false, UInt(4000000000u)},
        {SV_INT,      Dbl(3.9),      true,  Int(3)},
        {SV_UNSIGNED, Str("-1"),     false, Str("-1")},
        {SV_UNSIGNED, Str("+17"),    true,  UInt(17)},
        {SV_DOUBLE,   Str("1e3"),    true,  Dbl(1000)},
        {SV_DOUBLE,   Str("1e3 "),   false, Str("1e3 ")},
        {SV_URI,      Str("urn:z"),  true,  Uri("urn:z")},
        {SV_STRING,   Int(5),        true,  Str("5")},
        {SV_INT,      Int(5),        true,  Int(5)},
        {SV_DATETIME, Str("now"),    false, Str("now")},
    };
    // clang-format on
    uint32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.canonical) + " " + std::to_string(++n));
        TAVREL::SystemObjects::Lock lock(server->GetMutex());
        // ByID(n, 7), with n counting from 1, gives each case a fresh tag of the case's canonical
        // type, created under the lock taken for that case.
        CItem* item = manager.AddItem(ByID(n, 7), c.canonical, 0, true);
        SimpleValue v = c.written;
        // The value is converted in place; on false it is left exactly as written, so "yes", "4.2"
        // and 4000000000 arrive unchanged, while Dbl(3.9) truncates to 3, "+17" is read as 17 and
        // "1e3 " is refused for its trailing space.
        EXPECT_EQ(item->ConvertToCanonical(v), c.ok);
        EXPECT_TRUE(SimpleValueEquals(v, c.expected));
    }
}

}  // namespace

}  // namespace file_group_item_test
