// Names of the real-time data message format.
#include "Interfaces/HSDA/XML/OPCDAXML.h"

#include <memory>

namespace OPCDAXML {

// Only these six type codes have a name; every other code, the short and 64-bit ones included,
// gives empty text.
const char* ValueTypeName(int16_t type)
{
    switch (type) {
    case SV_STRING: return "string";
    case SV_BOOLEAN: return "boolean";
    case SV_INT: return "int";
    case SV_UNSIGNED: return "unsignedInt";
    case SV_DOUBLE: return "double";
    case SV_DATETIME: return "dateTime";
    default: return "";
    }
}

const char* BrowseFilterName(int16_t filter)
{
    switch (filter) {
    case BROWSE_FILTER_ALL: return "all";
    case BROWSE_FILTER_BRANCH: return "branch";
    case BROWSE_FILTER_ITEM: return "item";
    default: return "";
    }
}

// Only version 1 has a name.
const char* InterfaceVersionName(int32_t ver) { return ver == XML_DA_VERSION_1_0 ? "XML_DA_Version_1_0" : ""; }

// The function-local static is initialized once, even with concurrent first callers. After
// release, no owner remains to delete the vector.
const std::vector<ResultCodeName>& ResultCodeNames()
{
    // Never destroyed: client threads may still read it while the library's
    // statics go at its unload.
    static const std::vector<ResultCodeName>* const names = std::make_unique<std::vector<ResultCodeName>>(std::vector<ResultCodeName>{
        {0, "S_OK"},
        {100, "S_CLAMP"},
        {101, "S_DATAQUEUEOVERFLOW"},
        {102, "S_UNSUPPORTEDRATE"},
        {200, "E_ACCESS_DENIED"},
        {201, "E_BUSY"},
        {202, "E_FAIL"},
        {203, "E_INVALIDCONTINUATIONPOINT"},
        {204, "E_INVALIDFILTER"},
        {205, "E_INVALIDHOLDTIME"},
        {206, "E_INVALIDITEMNAME"},
        {207, "E_INVALIDITEMPATH"},
        {208, "E_INVALIDPID"},
        {209, "E_NOSUBSCRIPTION"},
        {210, "E_NOTSUPPORTED"},
        {211, "E_OUT_OF_MEMORY"},
        {212, "E_RANGE"},
        {213, "E_READONLY"},
        {214, "E_SERVERSTATE"},
        {215, "E_TIMEDOUT"},
        {216, "E_UNKNOWNITEMNAME"},
        {217, "E_UNKNOWNITEMPATH"},
        {218, "E_WRITEONLY"},
    }).release();
    return *names;
}

const char* ResultIDName(int16_t code)
{
    // The loop scans the twenty-three entries in order. A code that is not in the table, such as
    // 103, gives empty text.
    for (const auto& entry : ResultCodeNames())
        if (entry.code == code)
            return entry.name;
    return "";
}

const char* ServerStateName(int16_t state)
{
    switch (state) {
    case SERVER_STATE_RUNNING: return "running";
    case SERVER_STATE_FAILED: return "failed";
    case SERVER_STATE_NO_CONFIG: return "noConfig";
    case SERVER_STATE_SUSPENDED: return "suspended";
    case SERVER_STATE_TEST: return "test";
    case SERVER_STATE_COMM_FAULT: return "commFault";
    default: return "";
    }
}

// The word must already be masked with QUALITY_FIELD_MASK. An unmasked 0xC1 carries limit bits,
// matches no case and gives empty text.
const char* QualityFieldName(uint32_t field)
{
    switch (field) {
    case 0x00: return "bad";
    case 0x04: return "badConfigurationError";
    case 0x08: return "badNotConnected";
    case 0x0C: return "badDeviceFailure";
    case 0x10: return "badSensorFailure";
    case 0x14: return "badLastKnownValue";
    case 0x18: return "badCommFailure";
    case 0x1C: return "badOutOfService";
    case 0x40: return "uncertain";
    case 0x44: return "uncertainLastUsableValue";
    case 0x50: return "uncertainSensorNotAccurate";
    case 0x54: return "uncertainEUExceeded";
    case 0x58: return "uncertainSubNormal";
    case 0xC0: return "good";
    case 0xD8: return "goodLocalOverride";
    default: return "";
    }
}

const char* LimitFieldName(uint32_t limit)
{
    static const char* const names[] = {"none", "low", "high", "constant"};
    // The mask keeps the index within 0-3, so every word picks one of the four names; for example,
    // 0xC2 gives "high".
    return names[limit & LIMIT_FIELD_MASK];
}

const char* BoolText(bool value) { return value ? "true" : "false"; }

qv_date_time ToQvDateTime(const DateTime& value)
{
    return qv_date_time{value.time, value.microseconds, 0, true, true};
}

} // namespace OPCDAXML
