// The historical data-access session of a TSDA client object: a registry of
// the items a caller set up, addressed by server handles of the session's
// own (nothing is registered at the server), and the I/O homes and browsers
// that turn those handles back into items to build their requests.
//
// Server handles are 64-bit numbers drawn from one process-wide counter:
// never 0, never reused, independent of any address's width. A handle is
// only ever looked up in the registry, never followed. Request items carry
// a handle as text of 16 upper-case hexadecimal digits (HandleToText).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "platform/thread_annotations.h"
#include "zebutil/SystemObjects.h"

namespace TSDAClient {
namespace HDA {

// The session's own copy of one set-up.
struct TSDAItem {
    DAIS::ServerItemIdentification server_id;
    int64_t client_handle = 0;
};

// What validate reports for one entry, given the record registered under its
// handle (null: none); nothing when the entry matches. Identifications of
// type 0 compare resource and property, every other type the path name
// (exact text).
std::optional<DAIS::ItemError> CheckEntry(const TSDAItem* record, const DAIS::HDA::ValidateEntry& entry);

class TSDASessionImpl final : public DAIS::HDA::Session {
public:
    static constexpr int16_t kSessionKind = 1553;

    TSDASessionImpl(const std::string& name, TSDAServerImpl& server);
    ~TSDASessionImpl() override;
    TSDASessionImpl(const TSDASessionImpl&) = delete;
    TSDASessionImpl& operator=(const TSDASessionImpl&) = delete;

    // ---- DAIS::Session
    // The status with current_time stamped now (whole seconds).
    DAIS::SessionStatus status() override EXCLUDES(m_mutex);
    void set_shutdown_callback(DAIS::ShutdownCallback* callback) override { m_shutdownCallback.store(callback); }
    DAIS::ShutdownCallback* shutdown_callback() override { return m_shutdownCallback.load(); }
    // The first call empties the registry and tells the shutdown callback;
    // later calls do nothing. Later creates register items again.
    void destroy() override EXCLUDES(m_mutex);

    // ---- DAIS::HDA::Session
    int16_t session_kind() override { return kSessionKind; }
    // Each home is made on first use, once.
    DAIS::HDA::ValueIO::Home* item_value_home() override EXCLUDES(m_mutex);
    void* modified_item_value_home() override { return nullptr; }
    DAIS::HDA::ItemAttributeIO::Home* item_attribute_home() override EXCLUDES(m_mutex);
    void* annotation_home() override { return nullptr; }
    // A new browser for each call.
    std::shared_ptr<DAIS::HDA::Browse::Home> create_browser(const DateTime& time) override;

    // ---- DAIS::HDA::Connection
    void set_callback(DAIS::HDA::Callback* callback) override { m_callback.store(callback); }
    DAIS::HDA::Callback* callback() override { return m_callback.load(); }
    // Registers every set-up (a set-up given twice gives two items); errors
    // is cleared and gets nothing, since every set-up is accepted.
    std::shared_ptr<DAIS::HDA::Descriptions> create(const DAIS::HDA::SetUps& setups,
                                                    std::vector<DAIS::ItemError>& errors) override EXCLUDES(m_mutex);
    // errors: one entry (9, "Invalid Server Handle") per handle not registered.
    void remove(const std::vector<int64_t>& serverHandles, std::vector<DAIS::ItemError>& errors) override
        EXCLUDES(m_mutex);
    std::shared_ptr<std::vector<DAIS::ItemError>> validate(const std::vector<DAIS::HDA::ValidateEntry>& entries) override
        EXCLUDES(m_mutex);
    void reserved(int64_t, int64_t) override {}

    // ---- item handles for the I/O homes
    // A copy of the item registered under the handle, taken under the
    // session mutex (a concurrent remove cannot free what the caller reads).
    std::optional<TSDAItem> FindTSDAItem(int64_t handle) EXCLUDES(m_mutex);
    static std::string HandleToText(int64_t handle);
    // The handle a text names: 1 to 16 hexadecimal digits and nothing else;
    // 0 (never a handle) for any other text. Only a number: look it up.
    static int64_t TextToHandle(const std::string& text);

    TSDAServerImpl& GetServer() const { return m_server.Get(); }
    // How many items are registered.
    size_t ItemCount() EXCLUDES(m_mutex);

private:
    // The set-ups the registry accepts, and the errors of those it refuses
    // (it refuses none).
    static std::shared_ptr<std::vector<DAIS::ItemError>> ValidateItems(const DAIS::HDA::SetUps& setups,
                                                                       std::vector<const DAIS::HDA::SetUp*>& valid);

    TSDAServerHold m_server;
    TAVREL::SystemObjects::Mutex m_mutex{true};
    DAIS::SessionStatus m_status GUARDED_BY(m_mutex);
    std::atomic<DAIS::ShutdownCallback*> m_shutdownCallback{nullptr};
    std::atomic<DAIS::HDA::Callback*> m_callback{nullptr};
    bool m_destroyed GUARDED_BY(m_mutex) = false;
    std::map<int64_t, TSDAItem> m_items GUARDED_BY(m_mutex);
    // Owned homes; the atomic copies let a getter return a made home without the mutex.
    std::unique_ptr<DAIS::HDA::ValueIO::Home> m_valueHome GUARDED_BY(m_mutex);
    std::unique_ptr<DAIS::HDA::ItemAttributeIO::Home> m_attributeHome GUARDED_BY(m_mutex);
    std::atomic<DAIS::HDA::ValueIO::Home*> m_valueHomePtr{nullptr};
    std::atomic<DAIS::HDA::ItemAttributeIO::Home*> m_attributeHomePtr{nullptr};
};

} // namespace HDA
} // namespace TSDAClient
