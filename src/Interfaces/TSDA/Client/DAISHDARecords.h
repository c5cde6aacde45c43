// Records and exceptions of the historical data-access interfaces: item
// set-ups and their handles, time-series values and intervals, processed-read
// references and updates, and the aggregate, item-attribute and item
// descriptions. Plain structures with value semantics; handles are 64-bit
// signed, aggregate and attribute ids unsigned 32-bit (the ids of the
// historical message format).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISRecords.h"
#include "Interfaces/TSDA/XML/HDASimpleValue.h"

namespace DAIS {
namespace HDA {

// One item to register with a session.
struct SetUp {
    ServerItemIdentification server_id;
    int64_t client_handle = 0;
};
using SetUps = std::vector<SetUp>;

// What create hands back for one set-up.
struct Description {
    int64_t server_handle = 0;
    int64_t client_handle = 0;
};
using Descriptions = std::vector<Description>;

// One entry of validate: the identification and both handles as the caller
// holds them.
struct ValidateEntry {
    ServerItemIdentification server_id;
    int64_t server_handle = 0;
    int64_t client_handle = 0;
};

// One historical value. The quality's opc_quality is the 32-bit quality word
// of the message format (OPC DA quality in the low byte, the HDA flags in the
// high 16 bits); user_quality carries the vendor bits. The value and the time
// are the compact records of HDASimpleValue.h (56 bytes in all), convertible
// to and from SimpleValue and DateTime.
struct Value {
    HDASimpleValue simple_value;
    HDATime time_stamp;
    Quality quality;
};
using Values = std::vector<Value>;
using Times = std::vector<DateTime>;

struct TimeInterval {
    DateTime start;
    DateTime end;
};

namespace ValueIO {

// The values read for one item (aggregate 0 for raw reads).
struct TimeSeriesItem {
    int64_t client_handle = 0;
    uint32_t aggregate_id = 0;
    Values item_values;
};
using TimeSeries = std::vector<TimeSeriesItem>;

// One item of a processed read and the aggregate to compute for it.
struct ProcessedRef {
    int64_t server_handle = 0;
    uint32_t aggregate_id = 0;
};
using ProcessedRefs = std::vector<ProcessedRef>;

// One value to insert or replace.
struct Update {
    int64_t server_handle = 0;
    Value item_value;
};
using Updates = std::vector<Update>;

}  // namespace ValueIO

namespace ItemAttributeIO {

// The values of one attribute of one item.
struct TimeSeriesItem {
    uint32_t attribute_id = 0;
    int64_t client_handle = 0;
    Values item_values;
};

// An item error about one attribute of the item.
struct ItemAttributeError : ItemError {
    uint32_t attribute_id = 0;
};

}  // namespace ItemAttributeIO

namespace Aggregate {
struct Description {
    uint32_t aggregate_id = 0;
    std::string name;
    std::string description;
};
}  // namespace Aggregate

namespace ItemAttribute {
struct Description {
    uint32_t attribute_id = 0;
    std::string name;
    std::string description;
    int16_t data_type = 0; // simple-value type code of the attribute's values
};
}  // namespace ItemAttribute

namespace Item {
// A browsed item: its identification and its name.
struct Description {
    ItemID item_id;
    std::string name;
};
}  // namespace Item

}  // namespace HDA

// Exceptions of the historical homes; each carries only its message text.
namespace Errors {

#define DAIS_HDA_ERROR_CLASS(Name)                                                                                     \
    class Name : public std::runtime_error {                                                                           \
    public:                                                                                                            \
        explicit Name(const std::string& text) : std::runtime_error(text) {}                                           \
    }

DAIS_HDA_ERROR_CLASS(HDAMaximumNumberOfValuesExceeded);
DAIS_HDA_ERROR_CLASS(HDAInvalidServerHandle);
DAIS_HDA_ERROR_CLASS(HDAInvalidArgument);
DAIS_HDA_ERROR_CLASS(HDAAggregateUnknownID);
DAIS_HDA_ERROR_CLASS(HDAItemAttributeUnknownID);
DAIS_HDA_ERROR_CLASS(HDAItemUnknownResourceID);
DAIS_HDA_ERROR_CLASS(HDAItemUnknownItemID);

#undef DAIS_HDA_ERROR_CLASS

}  // namespace Errors

}  // namespace DAIS
