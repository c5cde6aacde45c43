// The aggregated browser's fixed catalogues: the standard aggregates and item
// attributes with their ids, names, data types and texts, looked up one by
// one and listed whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Aggregators/TSDA/AggregatedCatalogues.h"
#include "Interfaces/GDA/Client/SimpleValue.h"

namespace agtsda_test {
namespace {

using TSDAClient::HDA::Browse::AggregatedAggregateHomeImpl;
using TSDAClient::HDA::Browse::AggregatedItemAttributeHomeImpl;

// clang-format off
const std::vector<std::string> kAggregateNames = {
    "INTERPOLATIVE", "TOTAL", "AVERAGE", "TIMEAVERAGE", "COUNT", "STDEV",
    "MINIMUMACTUALTIME", "MINIMUM", "MAXIMUMACTUALTIME", "MAXIMUM", "START", "END",
    "DELTA", "REGSLOPE", "REGCONST", "REGDEV", "VARIANCE", "RANGE",
    "DURATIONGOOD", "DURATIONBAD", "PERCENTGOOD", "PERCENTBAD", "WORSTQUALITY", "ANNOTATIONS",
};
// clang-format on

struct AttributeName {
    // Expected name of the row.
    const char* name;
    // Expected data_type, one of the SV_ constants.
    int16_t dataType;
};
// Rows in id order: entry i has attribute id i + 1, with 19 rows in all.
const std::vector<AttributeName> kAttributes = {
    {"DATA_TYPE", SV_INT},          {"DESCRIPTION", SV_STRING},     {"ENG_UNITS", SV_STRING},
    {"ENG_STEPPED", SV_BOOLEAN},    {"ARCHIVING", SV_BOOLEAN},      {"DERIVE_EQUATION", SV_STRING},
    {"NODE_NAME", SV_STRING},       {"PROCESS_NAME", SV_STRING},    {"SOURCE_NAME", SV_STRING},
    {"SOURCE_TYPE", SV_STRING},     {"NORMAL_MAXIMUM", SV_DOUBLE},  {"NORMAL_MINIMUM", SV_DOUBLE},
    {"ITEMID", SV_STRING},          {"MAX_TIME_INT", SV_INT},       {"MIN_TIME_INT", SV_INT},
    {"EXCEPTION_DEV", SV_DOUBLE},   {"EXCEPTION_DEV_TYPE", SV_INT}, {"HIGH_ENTRY_LIMIT", SV_DOUBLE},
    {"LOW_ENTRY_LIMIT", SV_DOUBLE},
};

// Ids are checked at both catalogue ends: 0, 25 and the largest uint32_t are refused by both, and
// 20 to 24 exist only as aggregates.
TEST(AgCatalogues, FindTakesExactlyTheIdsOfTheTables)
{
    AggregatedAggregateHomeImpl aggregates;
    AggregatedItemAttributeHomeImpl attributes;
    struct Case {
        uint32_t id;
        const char* aggregate; // null: refused
        const char* attribute; // null: refused
    };
    // Aggregates run from 1 to 24 and attributes from 1 to 19, so each case picks a boundary of
    // one table or the other.
    const Case cases[] = {
        {0, nullptr, nullptr},           {1, "INTERPOLATIVE", "DATA_TYPE"}, {19, "DURATIONGOOD", "LOW_ENTRY_LIMIT"},
        {20, "DURATIONBAD", nullptr},    {24, "ANNOTATIONS", nullptr},      {25, nullptr, nullptr},
        {0xFFFFFFFFu, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        if (c.aggregate != nullptr) {
            // find gives a record whose id is the one asked.
            auto found = aggregates.find(c.id);
            EXPECT_EQ(c.id, found->aggregate_id);
            EXPECT_EQ(c.aggregate, found->name);
        } else {
            try {
                aggregates.find(c.id);
                ADD_FAILURE() << "found";
            } catch (const DAIS::HDA::Aggregate::Home::UnknownID& e) {
                EXPECT_STREQ("Unknown Aggregate ID", e.what());
            }
        }
        if (c.attribute != nullptr) {
            auto found = attributes.find(c.id);
            EXPECT_EQ(c.id, found->attribute_id);
            EXPECT_EQ(c.attribute, found->name);
        } else {
            try {
                attributes.find(c.id);
                ADD_FAILURE() << "found";
            } catch (const DAIS::HDA::ItemAttribute::Home::UnknownID& e) {
                EXPECT_STREQ("Unknown Attribute ID", e.what());
            }
        }
    }
    // The last attribute row, LOW_ENTRY_LIMIT, is of type double.
    EXPECT_EQ(SV_DOUBLE, attributes.find(19)->data_type);
}

// find_all must list every row with ids 1..n in order, and each call must return a list of its
// own.
TEST(AgCatalogues, FindAllListsEveryRowInIdOrderAsNewRecords)
{
    AggregatedAggregateHomeImpl aggregates;
    AggregatedItemAttributeHomeImpl attributes;
    auto allAggregates = aggregates.find_all();
    ASSERT_EQ(kAggregateNames.size(), allAggregates->size());
    for (size_t i = 0; i < allAggregates->size(); ++i) {
        // The ids run contiguously from 1, so row i has id i + 1.
        EXPECT_EQ(i + 1, (*allAggregates)[i].aggregate_id);
        EXPECT_EQ(kAggregateNames[i], (*allAggregates)[i].name);
        // The whole list and a single find give the same description text.
        EXPECT_EQ((*allAggregates)[i].description, aggregates.find(static_cast<uint32_t>(i + 1))->description);
    }
    auto allAttributes = attributes.find_all();
    ASSERT_EQ(kAttributes.size(), allAttributes->size());
    for (size_t i = 0; i < allAttributes->size(); ++i) {
        SCOPED_TRACE(kAttributes[i].name);
        EXPECT_EQ(i + 1, (*allAttributes)[i].attribute_id);
        EXPECT_EQ(kAttributes[i].name, (*allAttributes)[i].name);
        EXPECT_EQ(kAttributes[i].dataType, (*allAttributes)[i].data_type);
        EXPECT_FALSE((*allAttributes)[i].description.empty());
    }
    // Each call builds its own records: changing one list leaves the next alone.
    (*allAggregates)[0].name = "changed";
    // Two calls give two distinct lists.
    EXPECT_NE(allAggregates, aggregates.find_all());
    // The change made above does not show in a later list.
    EXPECT_EQ("INTERPOLATIVE", aggregates.find_all()->front().name);
}

// The texts are compared character for character, so any change to a catalogue text must be copied
// here.
TEST(AgCatalogues, TextsStandAsWritten)
{
    AggregatedAggregateHomeImpl aggregates;
    AggregatedItemAttributeHomeImpl attributes;
    EXPECT_EQ("Retrieve the number of annotations in the interval.", aggregates.find(24)->description);
    EXPECT_EQ("Retrieve the intercept of the regression line over the resample interval. This is the value of the "
              "regression line at the start of the interval.",
              aggregates.find(15)->description);
    EXPECT_EQ("Specifies the data type for the item. See the definition of a VARIANT for valid values (VT_R4, etc.)",
              attributes.find(1)->description);
    EXPECT_EQ("Specifies what sort of source produces the data for the item. For an OPC DA server, this would be "
              "'OPC'. For non-OPC sources, the meaning of this field is server-specific.",
              attributes.find(10)->description);
    EXPECT_EQ("Specifies the minimum interval between data points in the history repository regardless of their "
              "value change. A new value shall be not be stored in history unless OPCHDA_MIN_TIME_INT seconds have "
              "passed since the last value stored for the item. Note that the binary value inside the VARIANT maps "
              "to FILETIME, such that .Hi equates to .dwHighDateTime and .Lo equates to .dwLowDateTime.",
              attributes.find(15)->description);
    EXPECT_EQ("Specifies the lowest valid value for the item. A value for the item that is below "
              "OPCHDA_LOW_ENTRY_LIMIT cannot be entered into history. This is the zero for the span.",
              attributes.find(19)->description);
}

} // namespace
} // namespace agtsda_test
