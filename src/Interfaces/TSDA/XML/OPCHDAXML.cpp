// Names of the historical data message format. The value types, the OPC DA
// quality and limit names and the real-time result codes are those of the
// real-time format; the historical format adds its own result codes, item
// attributes, aggregates, HDA quality flags, edit types and server states.
#include "Interfaces/TSDA/XML/OPCHDAXML.h"

#include <memory>

#include "Interfaces/HSDA/XML/OPCDAXML.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLRegistry.h"

namespace OPCHDAXML {

namespace {

template <class Code> const char* NameOf(const std::vector<CodeName<Code>>& table, Code code)
{
    for (const auto& row : table)
        if (row.code == code)
            return row.name;
    return nullptr;
}

} // namespace

const char* ValueTypeName(int16_t type) { return OPCDAXML::ValueTypeName(type); }
const char* QualityFieldName(uint32_t field) { return OPCDAXML::QualityFieldName(field); }
const char* LimitFieldName(uint32_t limit) { return OPCDAXML::LimitFieldName(limit); }
qv_date_time ToQvDateTime(const DateTime& value) { return OPCDAXML::ToQvDateTime(value); }

const std::vector<CodeName<int16_t>>& ResultCodeNames()
{
    // Never destroyed: client threads may still read it while the library's
    // statics go at its unload.
    static const std::vector<CodeName<int16_t>>* const names = std::make_unique<std::vector<CodeName<int16_t>>>([] {
        std::vector<CodeName<int16_t>> all;
        for (const auto& row : OPCDAXML::ResultCodeNames())
            all.push_back({row.code, row.name});
        const std::vector<CodeName<int16_t>> historical = {
            {219, "E_MAXEXCEEDED"},     {220, "S_NODATA"},          {221, "S_MOREDATA"},
            {222, "E_INVALIDAGGREGATE"}, {223, "S_CURRENTVALUE"},   {224, "S_EXTRADATA"},
            {225, "W_NOFILTER"},        {226, "E_UNKNOWNATTRID"},   {227, "E_NOT_AVAIL"},
            {228, "E_INVALIDDATATYPE"}, {229, "E_DATAEXISTS"},      {230, "E_INVALIDATTRID"},
            {231, "E_NODATAEXISTS"},    {232, "S_INSERTED"},        {233, "S_REPLACED"},
        };
        all.insert(all.end(), historical.begin(), historical.end());
        return all;
    }()).release();
    return *names;
}

const std::vector<CodeName<uint32_t>>& AttributeIDNames()
{
    // Never destroyed: client threads may still read it while the library's
    // statics go at its unload.
    static const std::vector<CodeName<uint32_t>>* const names = std::make_unique<std::vector<CodeName<uint32_t>>>(std::vector<CodeName<uint32_t>>{
        {0, "NOATTRIBUTE"},         {1, "DATA_TYPE"},         {2, "DESCRIPTION"},      {3, "ENG_UNITS"},
        {4, "STEPPED"},             {5, "ARCHIVING"},         {6, "DERIVE_EQUATION"},  {7, "NODE_NAME"},
        {8, "PROCESS_NAME"},        {9, "SOURCE_NAME"},       {10, "SOURCE_TYPE"},     {11, "NORMAL_MAXIMUM"},
        {12, "NORMAL_MINIMUM"},     {13, "ITEMID"},           {14, "MAX_TIME_INT"},    {15, "MIN_TIME_INT"},
        {16, "EXCEPTION_DEV"},      {17, "EXCEPTION_DEV_TYPE"}, {18, "HIGH_ENTRY_LIMIT"}, {19, "LOW_ENTRY_LIMIT"},
        {256, "SOURCE_RESOURCE"},   {257, "SOURCE_PROPERTY"}, {258, "ITEM_PATH_NAME"}, {259, "PARENT_NAME"},
        {260, "INSERT_TIMES"},
    }).release();
    return *names;
}

const std::vector<CodeName<uint32_t>>& AggregateIDNames()
{
    // Never destroyed: client threads may still read it while the library's
    // statics go at its unload.
    static const std::vector<CodeName<uint32_t>>* const names = std::make_unique<std::vector<CodeName<uint32_t>>>(std::vector<CodeName<uint32_t>>{
        {0, "NOAGGREGATE"},        {1, "INTERPOLATIVE"},     {2, "TOTAL"},       {3, "AVERAGE"},
        {4, "TIMEAVERAGE"},        {5, "COUNT"},             {6, "STDEV"},       {7, "MINIMUMACTUALTIME"},
        {8, "MINIMUM"},            {9, "MAXIMUMACTUALTIME"}, {10, "MAXIMUM"},    {11, "START"},
        {12, "END"},               {13, "DELTA"},            {14, "REGSLOPE"},   {15, "REGCONST"},
        {16, "REGDEV"},            {17, "VARIANCE"},         {18, "RANGE"},      {19, "DURATIONGOOD"},
        {20, "DURATIONBAD"},       {21, "PERCENTGOOD"},      {22, "PERCENTBAD"}, {23, "WORSTQUALITY"},
        {24, "ANNOTATIONS"},
    }).release();
    return *names;
}

const std::vector<CodeName<uint32_t>>& HDAQualityFlagNames()
{
    // Never destroyed: client threads may still read it while the library's
    // statics go at its unload.
    static const std::vector<CodeName<uint32_t>>* const names = std::make_unique<std::vector<CodeName<uint32_t>>>(std::vector<CodeName<uint32_t>>{
        {0x10000, "extraData"}, {0x20000, "interpolated"}, {0x40000, "raw"},
        {0x80000, "calculated"}, {0x100000, "noBound"},    {0x200000, "noData"},
        {0x400000, "dataLost"}, {0x800000, "conversion"},  {0x1000000, "partial"},
    }).release();
    return *names;
}

const std::vector<CodeName<uint16_t>>& UpdateCapabilityNames()
{
    // Never destroyed: client threads may still read it while the library's
    // statics go at its unload.
    static const std::vector<CodeName<uint16_t>>* const names = std::make_unique<std::vector<CodeName<uint16_t>>>(std::vector<CodeName<uint16_t>>{
        {UPDATE_CAP_INSERT, "insert"},         {UPDATE_CAP_REPLACE, "replace"},
        {UPDATE_CAP_INSERT_REPLACE, "insertReplace"}, {UPDATE_CAP_DELETE_RAW, "deleteRaw"},
        {UPDATE_CAP_DELETE_AT_TIME, "deleteAtTime"},
    }).release();
    return *names;
}

const std::vector<CodeName<uint16_t>>& AnnotationCapabilityNames()
{
    // Never destroyed: client threads may still read it while the library's
    // statics go at its unload.
    static const std::vector<CodeName<uint16_t>>* const names = std::make_unique<std::vector<CodeName<uint16_t>>>(std::vector<CodeName<uint16_t>>{{ANNOTATION_CAP_READ, "read"},
                                                          {ANNOTATION_CAP_INSERT, "insert"}}).release();
    return *names;
}

const char* ResultIDName(int16_t code)
{
    const char* name = NameOf(ResultCodeNames(), code);
    return name != nullptr ? name : "";
}

const char* EditTypeName(uint16_t type)
{
    switch (type) {
    case EDIT_INSERT: return "insert";
    case EDIT_REPLACE: return "replace";
    case EDIT_INSERT_REPLACE: return "insertReplace";
    case EDIT_DELETE: return "delete";
    default: return "";
    }
}

const char* InterfaceVersionName(int32_t ver) { return ver == XML_HDA_VERSION_1_0 ? "XML_HDA_Version_1_0" : ""; }

const char* ServerStateName(int16_t state)
{
    switch (state) {
    case HDA_SERVER_UP: return "up";
    case HDA_SERVER_DOWN: return "down";
    case HDA_SERVER_INDETERMINATE: return "indeterminate";
    default: return "";
    }
}

std::string AttributeIDName(uint32_t id, const char* fallback)
{
    if (const char* name = NameOf(AttributeIDNames(), id))
        return name;
    if (auto name = AttributeIDRegistry().FindByID(id))
        return *name;
    return fallback != nullptr ? fallback : "";
}

std::string AggregateIDName(uint32_t id)
{
    if (const char* name = NameOf(AggregateIDNames(), id))
        return name;
    if (auto name = AggregateIDRegistry().FindByID(id))
        return *name;
    return "";
}

uint32_t ReadAttributeID(const std::string& name)
{
    for (const auto& row : AttributeIDNames())
        if (row.code != 0 && name == row.name)
            return row.code;
    return AttributeIDRegistry().LookupOrAdd(name);
}

uint32_t ReadAggregateID(const std::string& name)
{
    for (const auto& row : AggregateIDNames())
        if (name == row.name)
            return row.code;
    return AggregateIDRegistry().LookupOrAdd(name);
}

} // namespace OPCHDAXML
