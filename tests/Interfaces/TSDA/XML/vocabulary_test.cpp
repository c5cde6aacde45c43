// Names of the historical message format: every table against the format's
// rows, the borders of each, and the fall-backs through the registries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/TSDA/XML/OPCHDAXML.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLRegistry.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_vocabulary_test {

namespace {

using namespace OPCHDAXML;

// Pairs an id with the name its lookup must return. The code type follows each lookup's parameter,
// so signed tables can test negative ids and unsigned ones can test high-bit ids.
template <class Code> struct NameCase {
    Code code;
    std::string name;
};

// Probes both sides of each run of named result codes. 1 and 99 sit after 0, 103 sits after 102,
// 234 sits past the last row at 233, and -1 sits below zero. All of them must give an empty name.
TEST(HDAVocabulary, ResultCodesIncludingTheHistoricalOnes)
{
    const std::vector<NameCase<int16_t>> cases = {
        {0, "S_OK"},           {100, "S_CLAMP"},        {102, "S_UNSUPPORTEDRATE"}, {200, "E_ACCESS_DENIED"},
        {211, "E_OUT_OF_MEMORY"}, {218, "E_WRITEONLY"}, {219, "E_MAXEXCEEDED"},     {220, "S_NODATA"},
        {221, "S_MOREDATA"},   {222, "E_INVALIDAGGREGATE"}, {223, "S_CURRENTVALUE"}, {224, "S_EXTRADATA"},
        {225, "W_NOFILTER"},   {226, "E_UNKNOWNATTRID"}, {227, "E_NOT_AVAIL"},      {228, "E_INVALIDDATATYPE"},
        {229, "E_DATAEXISTS"}, {230, "E_INVALIDATTRID"}, {231, "E_NODATAEXISTS"},   {232, "S_INSERTED"},
        {233, "S_REPLACED"},   {1, ""},                  {99, ""},                  {103, ""},
        {234, ""},             {-1, ""},
    };
    // Streaming the code into the assertion labels any mismatch with its id, so a failing row
    // among the many is easy to find.
    for (const auto& c : cases)
        EXPECT_EQ(ResultIDName(c.code), c.name) << c.code;
    // Pins the whole result-code table at 38 rows, although only 21 named ids are checked above.
    // Adding or removing a result code in the table means changing this count too.
    EXPECT_EQ(ResultCodeNames().size(), 38u);
}

// Attribute ids form two runs, 0 to 19 and 256 to 260. The cases probe 20, 255 and 261 at the
// edges of those runs, plus one high-bit id, and all of these must come back empty.
TEST(HDAVocabulary, AttributeAndAggregateTables)
{
    const std::vector<NameCase<uint32_t>> attributes = {
        {0, "NOATTRIBUTE"},   {1, "DATA_TYPE"},       {2, "DESCRIPTION"},       {3, "ENG_UNITS"},
        {4, "STEPPED"},       {5, "ARCHIVING"},       {6, "DERIVE_EQUATION"},   {7, "NODE_NAME"},
        {8, "PROCESS_NAME"},  {9, "SOURCE_NAME"},     {10, "SOURCE_TYPE"},      {11, "NORMAL_MAXIMUM"},
        {12, "NORMAL_MINIMUM"}, {13, "ITEMID"},       {14, "MAX_TIME_INT"},     {15, "MIN_TIME_INT"},
        {16, "EXCEPTION_DEV"}, {17, "EXCEPTION_DEV_TYPE"}, {18, "HIGH_ENTRY_LIMIT"}, {19, "LOW_ENTRY_LIMIT"},
        {20, ""},             {255, ""},              {256, "SOURCE_RESOURCE"}, {257, "SOURCE_PROPERTY"},
        {258, "ITEM_PATH_NAME"}, {259, "PARENT_NAME"}, {260, "INSERT_TIMES"},   {261, ""},
        {0x80000000u, ""},
    };
    for (const auto& c : attributes)
        EXPECT_EQ(AttributeIDName(c.code), c.name) << c.code;

    // Aggregates form a single run from 0 to 24. 25 is the first id past it, 30 lies further out,
    // and 0x80000000 is a high-bit id; all three must give an empty name.
    const std::vector<NameCase<uint32_t>> aggregates = {
        {0, "NOAGGREGATE"},  {1, "INTERPOLATIVE"}, {2, "TOTAL"},         {3, "AVERAGE"},      {4, "TIMEAVERAGE"},
        {5, "COUNT"},        {6, "STDEV"},         {7, "MINIMUMACTUALTIME"}, {8, "MINIMUM"},  {9, "MAXIMUMACTUALTIME"},
        {10, "MAXIMUM"},     {11, "START"},        {12, "END"},          {13, "DELTA"},       {14, "REGSLOPE"},
        {15, "REGCONST"},    {16, "REGDEV"},       {17, "VARIANCE"},     {18, "RANGE"},       {19, "DURATIONGOOD"},
        {20, "DURATIONBAD"}, {21, "PERCENTGOOD"},  {22, "PERCENTBAD"},   {23, "WORSTQUALITY"}, {24, "ANNOTATIONS"},
        {25, ""},            {30, ""},             {0x80000000u, ""},
    };
    for (const auto& c : aggregates)
        EXPECT_EQ(AggregateIDName(c.code), c.name) << c.code;
}

TEST(HDAVocabulary, SmallTables)
{
    // The value-type table has gaps among its named ids: 0 to 2, 8 and 10 have no name, while 3 to
    // 7 and 9 do. A change that filled those gaps would fail here.
    const std::vector<NameCase<int16_t>> valueTypes = {
        {0, ""}, {1, ""}, {2, ""}, {3, "string"}, {4, "boolean"}, {5, "int"}, {6, "unsignedInt"},
        {7, "double"}, {8, ""}, {9, "dateTime"}, {10, ""}, {105, ""},
    };
    for (const auto& c : valueTypes)
        EXPECT_EQ(ValueTypeName(c.code), c.name) << c.code;

    // Edit types are named only from 1 to 4; the cases 0 and 5 sit just outside that run.
    const std::vector<NameCase<uint16_t>> editTypes = {
        {0, ""}, {1, "insert"}, {2, "replace"}, {3, "insertReplace"}, {4, "delete"}, {5, ""},
    };
    for (const auto& c : editTypes)
        EXPECT_EQ(EditTypeName(c.code), c.name) << c.code;

    // Server states are named only from 1 to 3; 0, 4 and -1 sit outside that run.
    const std::vector<NameCase<int16_t>> states = {
        {0, ""}, {1, "up"}, {2, "down"}, {3, "indeterminate"}, {4, ""}, {-1, ""},
    };
    for (const auto& c : states)
        EXPECT_EQ(ServerStateName(c.code), c.name) << c.code;

    // InterfaceVersionName returns a C string, which is why EXPECT_STREQ is used. Only version 1
    // has a name; 0 and 2 give empty text.
    EXPECT_STREQ(InterfaceVersionName(1), "XML_HDA_Version_1_0");
    EXPECT_STREQ(InterfaceVersionName(0), "");
    EXPECT_STREQ(InterfaceVersionName(2), "");
}

TEST(HDAVocabulary, QualityNames)
{
    // Quality fields are probed in steps of 4 across the bad, uncertain and good ranges. 0x20,
    // 0x48, 0x80 and 0xFC are unnamed values lying between or beyond the named ones.
    const std::vector<NameCase<uint32_t>> fields = {
        {0x00, "bad"},        {0x04, "badConfigurationError"}, {0x08, "badNotConnected"},
        {0x0C, "badDeviceFailure"}, {0x10, "badSensorFailure"}, {0x14, "badLastKnownValue"},
        {0x18, "badCommFailure"}, {0x1C, "badOutOfService"}, {0x20, ""},
        {0x40, "uncertain"},  {0x44, "uncertainLastUsableValue"}, {0x48, ""},
        {0x50, "uncertainSensorNotAccurate"}, {0x54, "uncertainEUExceeded"}, {0x58, "uncertainSubNormal"},
        {0x80, ""},           {0xC0, "good"},            {0xD8, "goodLocalOverride"}, {0xFC, ""},
    };
    for (const auto& c : fields)
        EXPECT_EQ(QualityFieldName(c.code), c.name) << c.code;
    // All four limit values from 0 to 3 have names, so this table has no gap case.
    EXPECT_STREQ(LimitFieldName(0), "none");
    EXPECT_STREQ(LimitFieldName(1), "low");
    EXPECT_STREQ(LimitFieldName(2), "high");
    EXPECT_STREQ(LimitFieldName(3), "constant");

    // Each flag is a single bit, doubling from 0x10000 up to 0x1000000, listed in ascending order.
    const std::vector<NameCase<uint32_t>> flags = {
        {0x10000, "extraData"}, {0x20000, "interpolated"}, {0x40000, "raw"},
        {0x80000, "calculated"}, {0x100000, "noBound"},   {0x200000, "noData"},
        {0x400000, "dataLost"}, {0x800000, "conversion"}, {0x1000000, "partial"},
    };
    // The flag table is compared by position as well as content, so reordering it fails this test
    // even if every pair is still present. The size assertion keeps the indexed loop inside both
    // vectors.
    ASSERT_EQ(HDAQualityFlagNames().size(), flags.size());
    for (size_t i = 0; i < flags.size(); ++i) {
        EXPECT_EQ(HDAQualityFlagNames()[i].code, flags[i].code);
        EXPECT_EQ(HDAQualityFlagNames()[i].name, flags[i].name);
    }
}

TEST(HDAVocabulary, RegisteredNamesAndFallbacks)
{
    // Ids beyond the tables take their name from the first registry entry.
    const uint32_t attr = NextAttributeID();
    RegisterAttributeID("VocabAttr", attr);
    // A second name registered on the same id does not replace the first, as the next two checks
    // show.
    RegisterAttributeID("VocabAttrSecond", attr);
    EXPECT_EQ(AttributeIDName(attr), "VocabAttr");
    // The fall-back text is used only when neither the table nor the registry names the id, so
    // "own" loses here.
    EXPECT_EQ(AttributeIDName(attr, "own"), "VocabAttr");
    // NextAttributeID() + 100 is taken as an id nobody registered. The fall-back therefore comes
    // back unchanged, and with no fall-back the result is empty.
    EXPECT_EQ(AttributeIDName(NextAttributeID() + 100, "own"), "own");
    EXPECT_EQ(AttributeIDName(NextAttributeID() + 100), "");
    EXPECT_EQ(AttributeIDName(1, "own"), "DATA_TYPE"); // the table wins over the fall-back

    // Aggregates keep their own registry. aggr + 1 lies past the id just registered, so it has no
    // name.
    const uint32_t aggr = NextAggregateID();
    RegisterAggregateID("VocabAggr", aggr);
    EXPECT_EQ(AggregateIDName(aggr), "VocabAggr");
    EXPECT_EQ(AggregateIDName(aggr + 1), "");
}

TEST(HDAVocabulary, ReadingNamesIntoIds)
{
    // Names found in the tables map straight to their table ids: 1 and 260 for attributes, 0 and
    // 24 for aggregates.
    EXPECT_EQ(ReadAttributeID("DATA_TYPE"), 1u);
    EXPECT_EQ(ReadAttributeID("INSERT_TIMES"), 260u);
    EXPECT_EQ(ReadAggregateID("NOAGGREGATE"), 0u);
    EXPECT_EQ(ReadAggregateID("ANNOTATIONS"), 24u);

    // Outside the tables: "NOATTRIBUTE" and names that differ in case only.
    for (const char* name : {"NOATTRIBUTE", "data_type", "ReadIdsAttr"}) {
        // Reading an unknown name registers it, giving an id of at least FIRST_REGISTERED_ID. A
        // second read returns the same id, and the id resolves back to the exact spelling that was
        // read.
        const uint32_t id = ReadAttributeID(name);
        EXPECT_GE(id, FIRST_REGISTERED_ID) << name;
        EXPECT_EQ(ReadAttributeID(name), id) << name; // the same id the second time
        EXPECT_EQ(AttributeIDName(id), name);
    }
    // An aggregate name read this way lands only in the aggregate registry, which the check below
    // confirms against the attribute registry.
    const uint32_t aggr = ReadAggregateID("ReadIdsAggr");
    EXPECT_GE(aggr, FIRST_REGISTERED_ID);
    EXPECT_EQ(AggregateIDName(aggr), "ReadIdsAggr");
    EXPECT_FALSE(AttributeIDRegistry().FindByName("ReadIdsAggr").has_value()); // kinds kept apart
}

TEST(HDAVocabulary, ToQvDateTimeIsUtcWithFraction)
{
    // ToQvDateTime copies the seconds and the microseconds across and marks the result as UTC: tz
    // is 0 and both presence flags are set.
    DateTime t;
    t.time = 1700000000;
    t.microseconds = 42;
    const qv_date_time q = ToQvDateTime(t);
    EXPECT_EQ(q.date_time, 1700000000);
    EXPECT_EQ(q.microseconds, 42);
    EXPECT_EQ(q.tz, 0);
    EXPECT_TRUE(q.usec_present);
    EXPECT_TRUE(q.tz_present);
}

} // namespace

}  // namespace file_vocabulary_test
