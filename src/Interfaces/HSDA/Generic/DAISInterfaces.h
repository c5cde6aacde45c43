// The abstract real-time data-access interfaces. Every real-time server object
// is reached only through them; operations stand in a fixed order, since
// implementations elsewhere override them one by one. Sessions, group managers
// and iterators come in shared pointers; homes, the inspection object and
// callbacks as plain pointers owned by the object that returned them. Per-item
// failures are returned as ItemError records, never thrown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISRecords.h"

namespace DAIS {

// Declared ahead so that Server can return a pointer to it before its definition below.
class Inspection;

namespace DataAccess {
// Declared ahead for the same reason; the full DataAccess::Session, derived from the general
// Session, is defined near the end.
class Session;
}

// The entry object of a server: its status and kind, the creation of data-access sessions, the
// list of views and the inspection object.
class Server {
public:
    using GeneralError = Errors::ServerGeneralError;
    using ProtocolError = Errors::ServerProtocolError;
    using DuplicateName = Errors::ServerDuplicateName;
    using InvalidView = Errors::ServerInvalidView;

    virtual ~Server() = default;
    virtual ServerStatus status() = 0;
    // Bit value 1: data access is offered.
    virtual int16_t server_kind() = 0;
    // Both overloads return a new session in a shared pointer; the second also takes a view name.
    virtual std::shared_ptr<DataAccess::Session> create_data_access_session(const std::string& name) = 0;
    virtual std::shared_ptr<DataAccess::Session> create_data_access_session(const std::string& name,
                                                                            const std::string& view) = 0;
    virtual std::shared_ptr<std::vector<std::string>> get_views() = 0;
    // InspectionImpl is constructed with a pointer to its server and guards its list with that
    // server's mutex.
    virtual Inspection* inspection() = 0;
};

// Told the reason when its session ends.
class ShutdownCallback {
public:
    virtual ~ShutdownCallback() = default;
    virtual void shutdown(const std::string& reason) = 0;
};

// The session base that DataAccess::Session extends with the homes of a data-access session.
class Session {
public:
    virtual ~Session() = default;
    virtual SessionStatus status() = 0;
    virtual void set_shutdown_callback(ShutdownCallback* callback) = 0;
    virtual ShutdownCallback* shutdown_callback() = 0;
    virtual void destroy() = 0;
};

namespace Node {
// A declaration is enough here for the vector parameter of next_n below; the full record comes
// from the records header.
struct Description; // DAISRecords.h
// Every iterator in this file has the same four operations. In InspectItemIteratorImpl, next_n
// appends up to count entries to out and returns true while entries remain, reset goes back to the
// start, and clone makes a fresh iterator that also starts from the beginning.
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
    using UnknownResourceID = Errors::NodeUnknownResourceID;
    virtual ~Home() = default;
    // find takes one id and returns one description; find_each takes many ids and returns the
    // descriptions in one vector.
    virtual std::shared_ptr<Description> find(const ResourceID& id) = 0;
    virtual std::shared_ptr<std::vector<Description>> find_each(const std::vector<ResourceID>& ids) = 0;
    // The by-parent searches return an iterator rather than a vector; browse_by_parent also takes
    // a list of property names.
    virtual std::shared_ptr<Iterator> find_by_parent(const ResourceID& parent, const std::string& typeFilter) = 0;
    virtual std::shared_ptr<Iterator> browse_by_parent(const ResourceID& parent, const std::string& typeFilter,
                                                       const std::vector<std::string>& properties) = 0;
    // get_pathnames and get_ids convert in opposite directions between resource ids and path
    // names.
    virtual std::shared_ptr<std::vector<std::string>> get_pathnames(const std::vector<ResourceID>& ids) = 0;
    virtual std::shared_ptr<std::vector<ResourceID>> get_ids(const std::vector<std::string>& pathnames) = 0;
};
}  // namespace Node

namespace Type {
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
    using UnknownResourceID = Errors::TypeUnknownResourceID;
    virtual ~Home() = default;
    virtual std::shared_ptr<Description> find(const ResourceID& id) = 0;
    // A lookup by schema gives an iterator of type descriptions rather than one record.
    virtual std::shared_ptr<Iterator> find_by_schema(const ResourceID& schema) = 0;
};
}  // namespace Type

namespace Property {
class Home {
public:
    using UnknownResourceID = Errors::PropertyUnknownResourceID;
    virtual ~Home() = default;
    virtual std::shared_ptr<Description> find(const ResourceID& id) = 0;
    virtual std::shared_ptr<std::vector<Description>> find_each(const std::vector<ResourceID>& ids) = 0;
    virtual std::shared_ptr<std::vector<Description>> find_by_node(const ResourceID& node) = 0;
    virtual std::shared_ptr<std::vector<Description>> find_by_type(const ResourceID& type) = 0;
};
}  // namespace Property

// An item marked for item-level logging.
struct InspectItem {
    // Matched against other identifications by resolving both to a tag of the server, not by
    // comparing the records.
    ServerItemIdentification id;
    // Set by mark_items and cleared by unmark_items; IsLogged reports a tag only when this is true
    // and the inspection is enabled. add_items keeps whatever value is given.
    bool logging = false;
};

class InspectItemIterator {
public:
    virtual ~InspectItemIterator() = default;
    virtual bool next_n(uint32_t count, std::vector<InspectItem>& out) = 0;
    virtual void reset() = 0;
    virtual std::shared_ptr<InspectItemIterator> clone() = 0;
    // In InspectItemIteratorImpl destroy does nothing; the shared pointer releases the iterator.
    virtual void destroy() = 0;
};

// Code 0: done; code 2: the item is not in the list.
class Inspection {
public:
    virtual ~Inspection() = default;
    // In InspectionImpl clear also disables the inspection, while enable and disable leave the
    // list as it is.
    virtual void clear() = 0;
    virtual void enable() = 0;
    virtual void disable() = 0;
    virtual bool enabled() = 0;
    // One code is returned per input: add_items gives 0 for each item, and the others give 0 or 2
    // for each identification.
    virtual std::shared_ptr<std::vector<int16_t>> add_items(const std::vector<InspectItem>& items) = 0;
    virtual std::shared_ptr<std::vector<int16_t>> remove_items(const std::vector<ServerItemIdentification>& ids) = 0;
    virtual std::shared_ptr<std::vector<int16_t>> mark_items(const std::vector<ServerItemIdentification>& ids) = 0;
    virtual std::shared_ptr<std::vector<int16_t>> unmark_items(const std::vector<ServerItemIdentification>& ids) = 0;
    // Returns the code directly and copies the entry into out only on 0.
    virtual int16_t find_item(const ServerItemIdentification& id, InspectItem& out) = 0;
    virtual std::shared_ptr<InspectItemIterator> new_iterator() = 0;
};

namespace DataAccess {

namespace GroupEntry {

class Iterator {
public:
    virtual ~Iterator() = default;
    virtual bool next_n(uint32_t count, std::vector<DetailedDescription>& out) = 0;
    virtual void reset() = 0;
    virtual std::shared_ptr<Iterator> clone() = 0;
    virtual void destroy() = 0;
};

// The per-entry operations of a group; Group::Manager derives from this and adds the group's own
// state.
class Manager {
public:
    virtual ~Manager() = default;
    // create_entries and validate_entries take the same descriptions and return results, with
    // per-entry failures written into errors rather than thrown.
    virtual std::shared_ptr<std::vector<Result>> create_entries(const std::vector<Description>& entries,
                                                                std::vector<ItemError>& errors) = 0;
    virtual std::shared_ptr<std::vector<Result>> validate_entries(const std::vector<Description>& entries,
                                                                  std::vector<ItemError>& errors) = 0;
    // The handle-based operations return a vector of ItemError instead of filling an out
    // parameter.
    virtual std::shared_ptr<std::vector<ItemError>> remove_entries(const std::vector<uint64_t>& serverHandles) = 0;
    virtual std::shared_ptr<std::vector<ItemError>> set_active_state(const std::vector<uint64_t>& serverHandles) = 0;
    virtual std::shared_ptr<std::vector<ItemError>> set_inactive_state(const std::vector<uint64_t>& serverHandles) = 0;
    // (server handle, new client handle) pairs.
    virtual std::shared_ptr<std::vector<ItemError>> set_client_handles(
        const std::vector<std::pair<uint64_t, uint64_t>>& handles) = 0;
    // (server handle, requested type code) pairs.
    virtual std::shared_ptr<std::vector<ItemError>> set_datatypes(
        const std::vector<std::pair<uint64_t, int16_t>>& types) = 0;
    virtual std::shared_ptr<Iterator> new_iterator() = 0;
};

}  // namespace GroupEntry

namespace Group {

using NotSupported = Errors::GroupNotSupported;
// A group name in use; a class of its own, apart from the server's DuplicateName.
using DuplicateName = Errors::GroupDuplicateName;

class Manager : public GroupEntry::Manager {
public:
    virtual State get_state() = 0;
    // Returns the revised update rate.
    virtual uint32_t set_state(const State& requested) = 0;
    virtual void set_public() = 0;   // refused: "Method not supported"
    virtual void remove_public() = 0; // refused: "Method not supported"
    virtual void destroy() = 0;
};

class Home {
public:
    virtual ~Home() = default;
    virtual std::shared_ptr<Manager> get_public_group(const std::string& name) = 0;
    virtual std::shared_ptr<std::vector<std::string>> get_public_group_names() = 0;
    // The revised update rate comes back through the out parameter here, and as the return value
    // of set_state.
    virtual std::shared_ptr<Manager> create_group(const State& requested, uint32_t& revisedUpdateRate) = 0;
    virtual void remove_public_group(const std::string& name) = 0;
    virtual std::shared_ptr<Manager> clone_public_group(const std::string& name, const std::string& newName) = 0;
};

}  // namespace Group

namespace IO {

// allGood is passed beside the states; read completion also carries per-item errors, while write
// completion carries only errors.
class Callback {
public:
    virtual ~Callback() = default;
    virtual void on_data_change(uint64_t transactionId, bool allGood, const std::vector<ItemState>& states) = 0;
    virtual void on_read_complete(uint64_t transactionId, bool allGood, const std::vector<ItemState>& states,
                                  const std::vector<ItemError>& errors) = 0;
    virtual void on_write_complete(uint64_t transactionId, const std::vector<ItemError>& errors) = 0;
    virtual void on_cancel_complete(uint64_t transactionId) = 0;
};

// Data source 1 reads from the device; anything else answers from the cache.
class AsyncIO {
public:
    using NotConnected = Errors::AsyncIONotConnected;
    using NotActive = Errors::AsyncIONotActive;
    using InvalidCancelID = Errors::AsyncIOInvalidCancelID;

    virtual ~AsyncIO() = default;
    virtual uint64_t async_read(const std::vector<uint64_t>& serverHandles, int32_t dataSource,
                                uint64_t transactionId) = 0;
    virtual uint64_t async_write(const std::vector<ItemUpdate>& updates, uint64_t transactionId) = 0;
    virtual uint64_t refresh(int32_t dataSource, uint64_t transactionId) = 0;
    virtual void cancel(uint64_t cancelId) = 0;
    // enabled(bool) sets the state and is_enabled reads it, unlike Inspection, where enabled() is
    // the reader.
    virtual void enabled(bool on) = 0;
    virtual bool is_enabled() = 0;
};

class SyncIO {
public:
    virtual ~SyncIO() = default;
    // The data source comes first here, before the handles, whereas async_read takes it after
    // them.
    virtual std::shared_ptr<std::vector<ItemState>> sync_read(int32_t dataSource,
                                                              const std::vector<uint64_t>& serverHandles,
                                                              std::vector<ItemError>& errors) = 0;
    virtual std::shared_ptr<std::vector<ItemError>> sync_write(const std::vector<ItemUpdate>& updates) = 0;
};

class ConnectionPoint {
public:
    virtual ~ConnectionPoint() = default;
    // Null disconnects. Both return only once no call of the callback that
    // was installed before runs (on another thread), so it may be released.
    virtual void cllbck(Callback* callback) = 0;
    virtual Callback* get_callback() = 0;
};

}  // namespace IO

namespace Node {
// Inside DataAccess the name Node::Home finds this class first, so node_home below returns the
// form with get_root; the Type and Property homes have no such form and resolve to the outer
// classes.
class Home : public DAIS::Node::Home {
public:
    virtual ResourceID get_root() = 0;
};
}  // namespace Node

namespace Item {
struct Description; // DAISRecords.h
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
    using UnknownResourceID = Errors::ItemUnknownResourceID;
    using UnknownItemID = Errors::ItemUnknownItemID;
    virtual ~Home() = default;
    virtual std::shared_ptr<Description> find(const ItemID& id) = 0;
    virtual std::shared_ptr<std::vector<Description>> find_each(const std::vector<ItemID>& ids) = 0;
    // Unlike the node search, find_by_parent here also takes two numeric filters.
    virtual std::shared_ptr<Iterator> find_by_parent(const ResourceID& parent, const std::string& typeFilter,
                                                     uint32_t filter1, uint32_t filter2) = 0;
    virtual std::shared_ptr<Iterator> browse_by_parent(const ResourceID& parent, const std::string& typeFilter,
                                                       const std::vector<std::string>& properties) = 0;
    virtual std::shared_ptr<std::vector<std::string>> get_pathnames(const std::vector<ItemID>& ids) = 0;
    virtual std::shared_ptr<std::vector<ItemID>> get_ids(const std::vector<std::string>& pathnames) = 0;
    // find_by_item returns strings for one item id rather than descriptions.
    virtual std::shared_ptr<std::vector<std::string>> find_by_item(const ItemID& id) = 0;
};
}  // namespace Item

// Declared ahead at the top so Server can return it; it inherits status, the shutdown callback and
// destroy from DAIS::Session.
class Session : public DAIS::Session {
public:
    virtual Group::Home* group_home() = 0;
    // No simple I/O home is offered: always null.
    virtual void* simple_io_home() = 0;
    virtual Node::Home* node_home() = 0;
    virtual Item::Home* item_home() = 0;
    virtual Type::Home* type_home() = 0;
    virtual Property::Home* property_home() = 0;
};

// Event records (one pointer each).
struct SessionDestroyed {
    // Each event record carries one plain pointer, null by default; the record itself expresses no
    // ownership.
    Session* session = nullptr;
};

namespace Group {
// Manager here is DataAccess::Group::Manager, the derived manager with state and destroy.
struct GroupCreated {
    Manager* manager = nullptr;
};
struct GroupDestroyed {
    Manager* manager = nullptr;
};
struct GroupUpdated {
    Manager* manager = nullptr;
};
}  // namespace Group

}  // namespace DataAccess

}  // namespace DAIS
