// The abstract historical data-access interfaces: the historical server, its
// sessions with their item registration, the value and attribute I/O homes
// and the browse homes. Every historical server object is reached only
// through them; operations stand in a fixed order, since implementations
// elsewhere override them one by one. Sessions, browsers and iterators come in
// shared pointers; homes as plain pointers owned by the object that returned
// them. Per-item failures are returned as ItemError records, never thrown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "Interfaces/TSDA/Client/DAISHDARecords.h"
#include "zebutil/Events.h"
#include "zebutil/SystemObjects.h"

namespace DAIS {

namespace HDA {
class Session;
}

// A server of historical data. server_kind answers 4 and inspection null.
class HDAServer : public Server {
public:
    virtual std::shared_ptr<HDA::Session> create_historical_data_access_session(const std::string& name) = 0;
    virtual std::shared_ptr<HDA::Session> create_historical_data_access_session(const std::string& name,
                                                                                const std::string& view) = 0;
    // The most values the server returns for one item of a raw read (0: no limit).
    virtual int32_t max_returned_values() = 0;
};

// What the historical client's factory returns: the connection-management
// interface first, then the historical server interface.
class TSDAObject : public ZEB::ClientObjectBase, public HDAServer {
public:
    ~TSDAObject() override = default;
};

namespace HDA {

// Receiver of asynchronous results. No implementation offers asynchronous
// I/O, so it has no operation of its own.
class Callback {
public:
    virtual ~Callback() = default;
};

// A session's item registration.
class Connection {
public:
    virtual ~Connection() = default;
    virtual void set_callback(Callback* callback) = 0;
    virtual Callback* callback() = 0;
    // One description per accepted set-up; errors gets one entry per refused one.
    virtual std::shared_ptr<Descriptions> create(const SetUps& setups, std::vector<ItemError>& errors) = 0;
    virtual void remove(const std::vector<int64_t>& serverHandles, std::vector<ItemError>& errors) = 0;
    // The entries that do not match the registration, one error each.
    virtual std::shared_ptr<std::vector<ItemError>> validate(const std::vector<ValidateEntry>& entries) = 0;
    // Does nothing in every implementation.
    virtual void reserved(int64_t a, int64_t b) = 0;
};

namespace ValueIO {

class SyncRead {
public:
    using MaximumNumberOfValuesExceeded = Errors::HDAMaximumNumberOfValuesExceeded;
    virtual ~SyncRead() = default;
    virtual std::shared_ptr<TimeSeries> sync_read_raw(const TimeInterval& interval, uint32_t numValues, bool bounds,
                                                      const std::vector<int64_t>& serverHandles,
                                                      std::vector<ItemError>& errors) = 0;
    // resampleInterval: a length of time (seconds and microseconds).
    virtual std::shared_ptr<TimeSeries> sync_read_processed(const TimeInterval& interval,
                                                            const DateTime& resampleInterval,
                                                            const ProcessedRefs& refs,
                                                            std::vector<ItemError>& errors) = 0;
    virtual std::shared_ptr<TimeSeries> sync_read_at_time(const Times& times,
                                                          const std::vector<int64_t>& serverHandles,
                                                          std::vector<ItemError>& errors) = 0;
};

class SyncUpdate {
public:
    virtual ~SyncUpdate() = default;
    virtual std::shared_ptr<std::vector<ItemError>> sync_insert(const Updates& updates) = 0;
    virtual std::shared_ptr<std::vector<ItemError>> sync_replace(const Updates& updates) = 0;
    virtual std::shared_ptr<std::vector<ItemError>> sync_insert_replace(const Updates& updates) = 0;
    virtual std::shared_ptr<std::vector<ItemError>> sync_delete_raw(const TimeInterval& interval,
                                                                    const std::vector<int64_t>& serverHandles) = 0;
    virtual std::shared_ptr<std::vector<ItemError>> sync_delete_at_time(
        const Times& times, const std::vector<int64_t>& serverHandles) = 0;
};

// The asynchronous forms: every implementation refuses them. Each returns a
// cancel id.
class AsyncRead {
public:
    virtual ~AsyncRead() = default;
    virtual uint64_t async_read_raw(const TimeInterval& interval, uint32_t numValues, bool bounds,
                                    const std::vector<int64_t>& serverHandles, uint64_t transactionId) = 0;
    virtual uint64_t async_read_processed(const TimeInterval& interval, const DateTime& resampleInterval,
                                          const ProcessedRefs& refs, uint64_t transactionId) = 0;
    virtual uint64_t async_read_at_time(const Times& times, const std::vector<int64_t>& serverHandles,
                                        uint64_t transactionId) = 0;
    virtual uint64_t async_advise_raw(const DateTime& start, const DateTime& updateInterval,
                                      const std::vector<int64_t>& serverHandles, uint64_t transactionId) = 0;
    virtual uint64_t async_advise_processed(const DateTime& start, const DateTime& resampleInterval,
                                            const ProcessedRefs& refs, uint64_t transactionId) = 0;
};

class AsyncUpdate {
public:
    virtual ~AsyncUpdate() = default;
    virtual uint64_t async_insert(const Updates& updates, uint64_t transactionId) = 0;
    virtual uint64_t async_replace(const Updates& updates, uint64_t transactionId) = 0;
    virtual uint64_t async_insert_replace(const Updates& updates, uint64_t transactionId) = 0;
    virtual uint64_t async_delete_raw(const TimeInterval& interval, const std::vector<int64_t>& serverHandles,
                                      uint64_t transactionId) = 0;
    virtual uint64_t async_delete_at_time(const Times& times, const std::vector<int64_t>& serverHandles,
                                          uint64_t transactionId) = 0;
};

class Playback {
public:
    virtual ~Playback() = default;
    virtual uint64_t playback_raw(const TimeInterval& interval, uint32_t numValues, const DateTime& updateDuration,
                                  const DateTime& updateInterval, const std::vector<int64_t>& serverHandles,
                                  uint64_t transactionId) = 0;
    virtual uint64_t playback_processed(const TimeInterval& interval, const DateTime& resampleInterval,
                                        uint32_t numIntervals, const DateTime& updateInterval,
                                        const ProcessedRefs& refs, uint64_t transactionId) = 0;
};

class Home : public SyncRead, public SyncUpdate, public AsyncRead, public AsyncUpdate, public Playback {
public:
    // Offered by no implementation: always null.
    virtual void* extension_home() = 0;
};

}  // namespace ValueIO

namespace ItemAttributeIO {

using InvalidServerHandle = Errors::HDAInvalidServerHandle;
using InvalidArgument = Errors::HDAInvalidArgument;

class Sync {
public:
    virtual ~Sync() = default;
    virtual std::shared_ptr<std::vector<TimeSeriesItem>> sync_read_attribute(
        const TimeInterval& interval, int64_t serverHandle, const std::vector<uint32_t>& attributeIds,
        std::vector<ItemAttributeError>& errors) = 0;
};

// Refused by every implementation; returns a cancel id.
class Async {
public:
    virtual ~Async() = default;
    virtual uint64_t async_read_attribute(const TimeInterval& interval, int64_t serverHandle,
                                          const std::vector<uint32_t>& attributeIds, uint64_t transactionId) = 0;
};

class Home : public Sync, public Async {};

}  // namespace ItemAttributeIO

namespace Node {
class Home : public DAIS::Node::Home {
public:
    virtual ResourceID get_root() = 0;
};
}  // namespace Node

namespace Item {
class Iterator {
public:
    virtual ~Iterator() = default;
    virtual bool next_n(uint32_t count, std::vector<Description>& out) = 0;
    virtual void reset() = 0;
    virtual std::shared_ptr<Iterator> clone() = 0;
    virtual void destroy() = 0;
};
class Home {
public:
    using UnknownResourceID = Errors::HDAItemUnknownResourceID;
    using UnknownItemID = Errors::HDAItemUnknownItemID;
    virtual ~Home() = default;
    virtual std::shared_ptr<Description> find(const ItemID& id) = 0;
    virtual std::shared_ptr<std::vector<Description>> find_each(const std::vector<ItemID>& ids) = 0;
    virtual std::shared_ptr<Iterator> find_by_parent(const ResourceID& parent, const std::string& typeFilter,
                                                     uint32_t filter1, uint32_t filter2) = 0;
    virtual std::shared_ptr<Iterator> browse_by_parent(const ResourceID& parent, const std::string& typeFilter,
                                                       const std::vector<std::string>& properties) = 0;
    virtual std::shared_ptr<std::vector<std::string>> get_pathnames(const std::vector<ItemID>& ids) = 0;
    virtual std::shared_ptr<std::vector<ItemID>> get_ids(const std::vector<std::string>& pathnames) = 0;
};
}  // namespace Item

namespace Aggregate {
class Home {
public:
    using UnknownID = Errors::HDAAggregateUnknownID;
    virtual ~Home() = default;
    virtual std::shared_ptr<Description> find(uint32_t aggregateId) = 0;
    virtual std::shared_ptr<std::vector<Description>> find_all() = 0;
};
}  // namespace Aggregate

namespace ItemAttribute {
class Home {
public:
    using UnknownID = Errors::HDAItemAttributeUnknownID;
    virtual ~Home() = default;
    virtual std::shared_ptr<Description> find(uint32_t attributeId) = 0;
    virtual std::shared_ptr<std::vector<Description>> find_all() = 0;
};
}  // namespace ItemAttribute

namespace Browse {
class Home {
public:
    virtual ~Home() = default;
    virtual Node::Home* node_home() = 0;
    virtual Item::Home* item_home() = 0;
    virtual DAIS::Property::Home* property_home() = 0;
    virtual DAIS::Type::Home* type_home() = 0;
    virtual Aggregate::Home* aggregate_home() = 0;
    virtual ItemAttribute::Home* item_attribute_home() = 0;
    // The time the browser was created for.
    virtual DateTime session_info() = 0;
};
}  // namespace Browse

class Session : public DAIS::Session, public Connection {
public:
    virtual int16_t session_kind() = 0;
    virtual ValueIO::Home* item_value_home() = 0;
    // Offered by no implementation: always null.
    virtual void* modified_item_value_home() = 0;
    virtual ItemAttributeIO::Home* item_attribute_home() = 0;
    // Offered by no implementation: always null.
    virtual void* annotation_home() = 0;
    virtual std::shared_ptr<Browse::Home> create_browser(const DateTime& time) = 0;
};

// Published by a historical session while it is being destroyed (pointer
// identity only: the session may be half gone).
struct SessionDestroyed {
    Session* session = nullptr;
};
using SessionDestroyedSource = TAVREL::EventServices::EventSource<SessionDestroyed, TAVREL::SystemObjects::Mutex>;
using SessionDestroyedSink = TAVREL::EventServices::EventSink<SessionDestroyed, TAVREL::SystemObjects::Mutex>;

}  // namespace HDA

}  // namespace DAIS
