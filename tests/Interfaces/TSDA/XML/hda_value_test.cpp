// The compact records of historical values: every type the format carries
// goes to and from SimpleValue unchanged, other types keep their code only;
// texts are shared by their copies (also on other threads) and a message's
// repeated texts are stored once; the series record stays within 64 bytes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TSDA/Client/DAISHDARecords.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLDec.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_hda_value_test {

namespace {

using namespace OPCHDAXML;

static_assert(sizeof(DAIS::HDA::Value) <= 64, "a value of a historical series fits in 64 bytes");
static_assert(std::is_nothrow_move_constructible_v<ItemValue>, "item values move when their vector grows");

SimpleValue Simple(int16_t type)
{
    SimpleValue v;
    v.type = type;
    switch (type) {
    case SV_STRING: v.v.string_value = "feeder & line"; break;
    case SV_BOOLEAN: v.v.boolean_value = true; break;
    case SV_INT: v.v.int_value = INT32_MIN; break;
    case SV_UNSIGNED: v.v.unsigned_value = UINT32_MAX; break;
    case SV_DOUBLE: v.v.double_value = -2.5e300; break;
    case SV_DATETIME:
        v.v.date_time_value.time = 1700000000;
        v.v.date_time_value.microseconds = 7;
        break;
    case SV_COMPLEX: v.v.complex_value.real = 1; break;
    case SV_SEQ_INT: v.v.int_seq = {1, 2}; break;
    default: break;
    }
    return v;
}

TEST(HDASimpleValue, ConvertsToAndFromSimpleValue)
{
    for (int16_t type : {SV_NULL, SV_STRING, SV_BOOLEAN, SV_INT, SV_UNSIGNED, SV_DOUBLE, SV_DATETIME}) {
        SCOPED_TRACE(type);
        const SimpleValue general = Simple(type);
        const HDASimpleValue compact = general;
        EXPECT_EQ(compact.type, type);
        EXPECT_TRUE(SimpleValueEquals(compact, general));
        HDASimpleValue assigned;
        assigned = general;
        EXPECT_TRUE(assigned == compact);
        EXPECT_FALSE(compact == HDASimpleValue(Simple(type == SV_INT ? SV_DOUBLE : SV_INT)));
    }
    // Types the format does not carry: the code, nothing else.
    for (int16_t type : {SV_COMPLEX, SV_SEQ_INT}) {
        const HDASimpleValue compact = Simple(type);
        EXPECT_EQ(compact.type, type);
        EXPECT_TRUE(SimpleValueEquals(compact.ToSimpleValue(), [&] {
            SimpleValue bare;
            bare.type = type;
            return bare;
        }()));
    }
    // The time of a series value reads as a DateTime without its calendar form.
    DAIS::HDA::Value value;
    DateTime stamp;
    stamp.time = 1700000000;
    stamp.microseconds = 5;
    stamp.tm.tm_year = 123;
    value.time_stamp = stamp;
    const DateTime back = value.time_stamp;
    EXPECT_EQ(back.time, 1700000000);
    EXPECT_EQ(back.microseconds, 5);
    EXPECT_EQ(back.tm.tm_year, 0);
}

TEST(HDASimpleValue, CopiesShareTheirTextAcrossThreads)
{
    HDASimpleValue value = Simple(SV_STRING);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([value] {
            for (int i = 0; i < 1000; ++i) {
                HDASimpleValue copy = value;
                HDASimpleValue moved = std::move(copy);
                EXPECT_EQ(moved.v.string_value, "feeder & line");
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(value.v.string_value.use_count(), 1u);
    HDASimpleValue copy = value;
    EXPECT_EQ(value.v.string_value.use_count(), 2u);
    copy = Simple(SV_INT);
    EXPECT_EQ(value.v.string_value.use_count(), 1u);
}

TEST(HDASimpleValue, RepeatedTextsOfAMessageAreStoredOnce)
{
    std::string items;
    for (const char* text : {"OPEN", "CLOSED", "OPEN", "a &amp; b", "OPEN", "a &amp; b", ""})
        items += std::string("<ItemValues><Value type=\"string\">") + text + "</Value></ItemValues>";
    const std::string xml = R"(<ReadResponse><ReadResult RcvTime="2023-11-14T22:13:20Z" ReplyTime="2023-11-14T22:13:20Z")"
                            R"( ClientRequestHandle="2A"/><RItemList><Items>)" +
                            items + "</Items></RItemList></ReadResponse>";
    std::vector<ItemValue> values;
    {
        OPCHDAResp resp;
        ASSERT_TRUE(DecodeTSDAResp(xml.data(), static_cast<int32_t>(xml.size()), resp));
        values = resp.ReadResponse.Items.at(0).Values;
    }
    ASSERT_EQ(values.size(), 7u);
    EXPECT_EQ(values[0].Value.v.string_value, "OPEN");
    EXPECT_EQ(values[1].Value.v.string_value, "CLOSED");
    EXPECT_EQ(values[3].Value.v.string_value, "a & b");
    EXPECT_EQ(values[6].Value.type, SV_STRING);
    EXPECT_TRUE(values[6].Value.v.string_value.empty());
    // Three values of "OPEN", two of "a & b": one block each, once the message is gone.
    EXPECT_EQ(values[0].Value.v.string_value.use_count(), 3u);
    EXPECT_EQ(values[3].Value.v.string_value.use_count(), 2u);
    EXPECT_EQ(values[1].Value.v.string_value.use_count(), 1u);
}

} // namespace

}  // namespace file_hda_value_test
