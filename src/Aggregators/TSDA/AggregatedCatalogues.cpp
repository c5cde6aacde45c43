/*
 * Serves the aggregate and item-attribute catalogues of the aggregated historical browser from two
 * constant tables compiled into the program. Each row holds an id, a name and a description, and
 * attribute rows also hold a data-type code. The static checks pin the row counts and require ids
 * to run 1, 2, 3 and on in row order. Because of that, find turns an id into a row index by
 * subtracting one and checking the bound, with no search, while find_all copies every row in table
 * order into a fresh vector on each call.
 */
#include "Aggregators/TSDA/AggregatedCatalogues.h"

#include <cstddef>
#include <iterator>

#include "Interfaces/GDA/Client/SimpleValue.h"

namespace TSDAClient {
namespace HDA {
namespace Browse {

namespace {

// One aggregate of the catalogue; the strings point at literals, so rows need no storage of their
// own.
struct AggregateRow {
    uint32_t id;
    const char* name;
    const char* description;
};

// One item attribute; dataType holds one of the SimpleValue type codes (SV_INT, SV_STRING,
// SV_BOOLEAN, SV_DOUBLE) naming the type of the attribute's values.
struct AttributeRow {
    uint32_t id;
    const char* name;
    int16_t dataType;
    const char* description;
};

// Row i holds id i + 1: the ids run without gaps.
constexpr AggregateRow kAggregates[] = {
    {1, "INTERPOLATIVE", "Do not retrieve an aggregate. This is used for retrieving interpolated values."},
    {2, "TOTAL", "Retrieve the totalized value (time integral) for the data over the resample interval."},
    {3, "AVERAGE", "Retrieve the average data over the resample interval."},
    {4, "TIMEAVERAGE", "Retrieve the time weighted average data over the resample interval."},
    {5, "COUNT", "Retrieve the number of raw values over the resample interval."},
    {6, "STDEV", "Retrieve the standard deviation over the resample interval."},
    {7, "MINIMUMACTUALTIME",
     "Retrieve the minimum value in the resample interval and the timestamp of the minimum value."},
    {8, "MINIMUM", "Retrieve the minimum value in the resample interval."},
    {9, "MAXIMUMACTUALTIME",
     "Retrieve the maximum value in the resample interval and the timestamp of the maximum value."},
    {10, "MAXIMUM", "Retrieve the maximum value in the resample interval."},
    {11, "START",
     "Retrieve the value at the beginning of the resample interval. The time stamp is the time stamp of "
     "the beginning of the interval."},
    {12, "END",
     "Retrieve the value at the end of the resample interval. The time stamp is the time stamp of the end "
     "of the interval."},
    {13, "DELTA", "Retrieve the difference between the first and last value in the resample interval."},
    {14, "REGSLOPE", "Retrieve the slope of the regression line over the resample interval."},
    {15, "REGCONST",
     "Retrieve the intercept of the regression line over the resample interval. This is the value of the "
     "regression line at the start of the interval."},
    {16, "REGDEV", "Retrieve the standard deviation of the regression line over the resample interval."},
    {17, "VARIANCE", "Retrieve the variance over the sample interval."},
    {18, "RANGE", "Retrieve the difference between the minimum and maximum value over the sample interval."},
    {19, "DURATIONGOOD", "Retrieve the duration (in seconds) of time in the interval during which the data is good."},
    {20, "DURATIONBAD", "Retrieve the duration (in seconds) of time in the interval during which the data is bad."},
    {21, "PERCENTGOOD", "Retrieve the percent of data (1 equals 100 percent) in the interval which has good quality."},
    {22, "PERCENTBAD", "Retrieve the percent of data (1 equals 100 percent) in the interval which has bad quality."},
    {23, "WORSTQUALITY", "Retrieve the worst quality of data in the interval."},
    {24, "ANNOTATIONS", "Retrieve the number of annotations in the interval."},
};

// Row i holds attribute id i + 1, as in the aggregate table; a new attribute goes at the end with
// the next id, and the count in the static check must be raised with it.
constexpr AttributeRow kAttributes[] = {
    {1, "DATA_TYPE", SV_INT,
     "Specifies the data type for the item. See the definition of a VARIANT for valid values (VT_R4, etc.)"},
    {2, "DESCRIPTION", SV_STRING, "Describes the item."},
    {3, "ENG_UNITS", SV_STRING,
     "Specifies the label to use in displays to define the units for the item (e.g., kg/sec)."},
    {4, "ENG_STEPPED", SV_BOOLEAN,
     "Specifies whether data from the history repository (sloped lines between points) or stepped "
     "(vertically-connected horizontal lines between points) data. Value of 0 indicates interpolated."},
    {5, "ARCHIVING", SV_BOOLEAN, "Indicates whether historian is recording data for this item (0 means no)."},
    {6, "DERIVE_EQUATION", SV_STRING,
     "Specifies the equation to be used by a derived item to calculate its value. This is a free-form "
     "string."},
    {7, "NODE_NAME", SV_STRING,
     "Specifies the machine which is the source for the item. This is intended to be the broadest category"
     " for defining sources. For an OPC Data Access Server source, this is the nodename or IP address of "
     "the server. For non-OPC sources, the meaning of this field is server-specific."},
    {8, "PROCESS_NAME", SV_STRING,
     "Specifies the process which is the source for the item. This is intended to the second-broadest "
     "category for defining sources. For an OPC DA server, this would be the registered server name. For "
     "non-OPC sources, the meaning of this field is server-specific."},
    {9, "SOURCE_NAME", SV_STRING,
     "Specifies the name of the item on the source. For an OPC DA server, this is the ItemID. For non-OPC "
     "sources, the meaning of this field is server-specific."},
    {10, "SOURCE_TYPE", SV_STRING,
     "Specifies what sort of source produces the data for the item. For an OPC DA server, this would be "
     "'OPC'. For non-OPC sources, the meaning of this field is server-specific."},
    {11, "NORMAL_MAXIMUM", SV_DOUBLE,
     "Specifies the upper limit for the normal value range for the item. OPCHDA_NORMAL_MAXIMUM is used for"
     " trend display default scaling and exception deviation limit calculations. OPCHDA_NORMAL_MAXIMUM "
     "should be the normal high value for the item."},
    {12, "NORMAL_MINIMUM", SV_DOUBLE,
     "Specifies the lower limit for the normal value range for the item. OPCHDA_NORMAL_MINIMUM is used for"
     " trend display default scaling and exception deviation limit calculations. OPCHDA_NORMAL_MINIMUM "
     "should be the normal low value for the item."},
    {13, "ITEMID", SV_STRING,
     "Specifies the item id. This is used to allow filtering in the CreateBrowse method, therefore the "
     "intention is to return only the leaf portion of an ItemID, not the fully qualified ItemID which "
     "would be returned from a GetItemID call."},
    {14, "MAX_TIME_INT", SV_INT,
     "Specifies the maximum interval between data points in the history repository regardless of their "
     "value change. A new value shall be stored in history whenever OPCHDA_MAX_TIME_INT seconds have "
     "passed since the last value stored for the item. Note that the binary value inside the VARIANT maps "
     "to FILETIME, such that .Hi equates to .dwHighDateTime and .Lo equates to .dwLowDateTime."},
    {15, "MIN_TIME_INT", SV_INT,
     "Specifies the minimum interval between data points in the history repository regardless of their "
     "value change. A new value shall be not be stored in history unless OPCHDA_MIN_TIME_INT seconds have "
     "passed since the last value stored for the item. Note that the binary value inside the VARIANT maps "
     "to FILETIME, such that .Hi equates to .dwHighDateTime and .Lo equates to .dwLowDateTime."},
    {16, "EXCEPTION_DEV", SV_DOUBLE,
     "Specifies the minimum amount that the data for the item must change in order for the change to be "
     "reported to the history database. See OPCHDA_EXCEPTION_DEV_TYPE for the specific meaning of this "
     "field."},
    {17, "EXCEPTION_DEV_TYPE", SV_INT,
     "Specifies whether the OPCHDA_EXCEPTION_DEV is given as an absolute value, percent of span, or "
     "percent of value. The span is defined as OPCHDA_HIGH_ENTRY_LIMIT - OPCHDA_LOW_ENTRY_LIMIT."},
    {18, "HIGH_ENTRY_LIMIT", SV_DOUBLE,
     "Specifies the highest valid value for the item. A value for the item that is above "
     "OPCHDA_HIGH_ENTRY_LIMIT cannot be entered into history. This is the top of the span."},
    {19, "LOW_ENTRY_LIMIT", SV_DOUBLE,
     "Specifies the lowest valid value for the item. A value for the item that is below "
     "OPCHDA_LOW_ENTRY_LIMIT cannot be entered into history. This is the zero for the span."},
};

// The table sizes are kept as uint32_t so that the index comparisons in find stay unsigned on both
// sides.
constexpr uint32_t kAggregateCount = static_cast<uint32_t>(std::size(kAggregates));
constexpr uint32_t kAttributeCount = static_cast<uint32_t>(std::size(kAttributes));

// Evaluated at compile time: returns false at the first row whose id is not its position plus one;
// for example, rows with ids 1, 2, 4 fail at index 2.
template <class Row, size_t N> constexpr bool IdsRunFromOne(const Row (&rows)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (rows[i].id != i + 1)
            return false;
    return true;
}
// A row added, removed or renumbered without updating the expected count breaks the build here,
// instead of making find return the wrong row.
static_assert(kAggregateCount == 24 && IdsRunFromOne(kAggregates), "aggregate ids 1 to 24 without gaps");
static_assert(kAttributeCount == 19 && IdsRunFromOne(kAttributes), "attribute ids 1 to 19 without gaps");

// Copies the row's fields in the Description's order: id, name, description.
DAIS::HDA::Aggregate::Description DescribeAggregate(const AggregateRow& row)
{
    return DAIS::HDA::Aggregate::Description{row.id, row.name, row.description};
}

// The Description takes the data type last, after the description, while the row keeps it before
// the description.
DAIS::HDA::ItemAttribute::Description DescribeAttribute(const AttributeRow& row)
{
    return DAIS::HDA::ItemAttribute::Description{row.id, row.name, row.description, row.dataType};
}

} // namespace

// Builds a new copy of one row on each call, so a caller may change the result without touching
// the table.
std::shared_ptr<DAIS::HDA::Aggregate::Description> AggregatedAggregateHomeImpl::find(uint32_t aggregateId)
{
    // Unsigned: id 0 wraps past the end and is refused with the rest.
    const uint32_t index = aggregateId - 1;
    // Example: id 3 gives index 2, the AVERAGE row; id 24 gives index 23, the last row; id 25
    // gives index 24, equal to the count, and throws UnknownID.
    if (index >= kAggregateCount)
        throw UnknownID("Unknown Aggregate ID");
    return std::make_shared<DAIS::HDA::Aggregate::Description>(DescribeAggregate(kAggregates[index]));
}

std::shared_ptr<std::vector<DAIS::HDA::Aggregate::Description>> AggregatedAggregateHomeImpl::find_all()
{
    // A fresh vector on each call, reserved once; rows go in table order, which is id order 1 to
    // 24.
    auto all = std::make_shared<std::vector<DAIS::HDA::Aggregate::Description>>();
    all->reserve(kAggregateCount);
    // The loop runs over the array itself, so a row added later is listed without any change here.
    for (const AggregateRow& row : kAggregates)
        all->push_back(DescribeAggregate(row));
    return all;
}

// Attribute ids run 1 to 19; any other id throws UnknownID and returns nothing.
std::shared_ptr<DAIS::HDA::ItemAttribute::Description> AggregatedItemAttributeHomeImpl::find(uint32_t attributeId)
{
    // Same unsigned arithmetic as the aggregate find: id 0 becomes the largest uint32_t and fails
    // the bound; id 19 gives index 18, the LOW_ENTRY_LIMIT row; id 20 throws.
    const uint32_t index = attributeId - 1;
    if (index >= kAttributeCount)
        throw UnknownID("Unknown Attribute ID");
    return std::make_shared<DAIS::HDA::ItemAttribute::Description>(DescribeAttribute(kAttributes[index]));
}

std::shared_ptr<std::vector<DAIS::HDA::ItemAttribute::Description>> AggregatedItemAttributeHomeImpl::find_all()
{
    // Builds all 19 attribute descriptions anew on each call, in id order.
    auto all = std::make_shared<std::vector<DAIS::HDA::ItemAttribute::Description>>();
    all->reserve(kAttributeCount);
    for (const AttributeRow& row : kAttributes)
        all->push_back(DescribeAttribute(row));
    return all;
}

} // namespace Browse
} // namespace HDA
} // namespace TSDAClient
