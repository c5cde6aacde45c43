// The historical session of a mapped historical server: the items a client
// registered (server handle -> its set-up and historical tag), a status
// record, the shutdown and connection callbacks, four homes made on first
// use by factories a subclass supplies, and the announcement of its end
// (SessionDestroyed, fired once: by the first destroy, or by the destructor
// without telling the shutdown callback).
//
// Threads: the session mutex guards the registry, the status record and the
// making of homes; a home once made is read without it. The session mutex
// is taken before the server's (registration makes tags under the server
// mutex), never the other way round.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Aggregators/TSDA/HDATags.h"
#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "platform/thread_annotations.h"
#include "zebutil/SystemObjects.h"

namespace DAIS {
namespace HDA {

class MappedHDAISServerImpl;

class MappedHDAISSessionImpl : public Session, public SessionDestroyedSource {
public:
    MappedHDAISSessionImpl(const std::string& name, MappedHDAISServerImpl* server);
    MappedHDAISSessionImpl(const std::string& name, const std::string& view, MappedHDAISServerImpl* server);
    ~MappedHDAISSessionImpl() override;

    // --- DAIS::Session
    // The record with the current time (whole seconds) stamped in.
    SessionStatus status() override;
    void set_shutdown_callback(ShutdownCallback* callback) override { m_shutdownCallback.store(callback); }
    ShutdownCallback* shutdown_callback() override { return m_shutdownCallback.load(); }
    // Once: tells the shutdown callback "Session destroyed via destroy()
    // method", then announces the end; later calls do nothing.
    void destroy() override;

    // --- HDA::Session
    int16_t session_kind() override { return 4; }
    ValueIO::Home* item_value_home() override;
    void* modified_item_value_home() override;
    ItemAttributeIO::Home* item_attribute_home() override;
    void* annotation_home() override;

    // --- Connection
    void set_callback(Callback* callback) override { m_callback.store(callback); }
    Callback* callback() override { return m_callback.load(); }
    // Registers every set-up with a historical tag of its own, the item's
    // mapped tag attached (none when the item is not mapped). Only an
    // identification of neither kind (0 identifiers, 1 path) is refused, with
    // error 2 "Unknown Item ID": it gets no tag.
    std::shared_ptr<Descriptions> create(const SetUps& setups, std::vector<ItemError>& errors) override;
    // Unregisters the handles; an unknown one gets error 9 "Invalid Server Handle".
    void remove(const std::vector<int64_t>& serverHandles, std::vector<ItemError>& errors) override;
    // An empty list, whatever is given.
    std::shared_ptr<std::vector<ItemError>> validate(const std::vector<ValidateEntry>& entries) override;
    void reserved(int64_t, int64_t) override {}

    // Publishes SessionDestroyed with this session to the subscribed sinks.
    void FireSessionDestroy();
    // The client handle registered under the server handle; 0 when none.
    int64_t FindClientHandle(int64_t serverHandle);
    // The historical tag registered under the server handle; null when none
    // (handles are looked up, never dereferenced).
    CHDAISTag* FindHDATag(int64_t serverHandle);
    MappedHDAISServerImpl* GetServer() const { return m_server; }
    const std::string& GetViewName() const { return m_viewName; }
    bool IsDestroyed() const { return m_destroyed.load(); }
    size_t RegisteredCount();

protected:
    // The home factories (slots a subclass fills); a null result is not kept,
    // so the factory runs again on the next call.
    virtual std::unique_ptr<ValueIO::Home> do_item_value_home(MappedHDAISServerImpl* server) = 0;
    virtual void* do_modified_item_value_home(MappedHDAISServerImpl* server) = 0;
    virtual std::unique_ptr<ItemAttributeIO::Home> do_item_attribute_home(MappedHDAISServerImpl* server) = 0;
    virtual void* do_annotation_home(MappedHDAISServerImpl* server) = 0;

private:
    struct Registered {
        SetUp setup;
        CHDAISTag* tag = nullptr;
        std::unique_ptr<CHDAISTag> owned; // a tag the server did not keep
    };

    void Announce(bool tellCallback);

    MappedHDAISServerImpl* const m_server;
    const std::string m_viewName;
    TAVREL::SystemObjects::Mutex m_mutex{true};
    std::map<int64_t, Registered> m_registry GUARDED_BY(m_mutex);
    SessionStatus m_status GUARDED_BY(m_mutex);
    std::atomic<ShutdownCallback*> m_shutdownCallback{nullptr};
    std::atomic<Callback*> m_callback{nullptr};
    std::atomic<bool> m_destroyed{false};
    // Homes: made under the mutex, published through the atomics.
    std::unique_ptr<ValueIO::Home> m_valueHome GUARDED_BY(m_mutex);
    std::unique_ptr<ItemAttributeIO::Home> m_attributeHome GUARDED_BY(m_mutex);
    std::atomic<ValueIO::Home*> m_valueHomePtr{nullptr};
    std::atomic<ItemAttributeIO::Home*> m_attributeHomePtr{nullptr};
    // Offered by no implementation: kept when a factory ever gives one (not owned).
    std::atomic<void*> m_modifiedHome{nullptr};
    std::atomic<void*> m_annotationHome{nullptr};
};

} // namespace HDA
} // namespace DAIS
