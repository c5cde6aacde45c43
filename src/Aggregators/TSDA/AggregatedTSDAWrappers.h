// One client user's view of the shared aggregated TSDA server: the server
// wrapper the object manager hands out, and the session wrappers made through
// it. Nearly every call is forwarded unchanged; what the wrappers add is the
// user's own session names (client user + "::" + name on the shared server),
// a status counting the user's own sessions, the sessions' teardown with
// their server wrapper, and the client user published on the calling thread
// while an item registration runs, for the aggregator's per-user check.
//
// Lifetimes: the manager holds the server wrapper by a shared pointer; the
// server wrapper keeps its session wrappers alive through its list, and the
// caller holds further shared pointers to them. A session wrapper reaches its
// server wrapper through a weak pointer, so a session that outlives its server
// wrapper ends without telling it. The shared server is not owned: the
// manager keeps it until no wrapper exists.
#pragma once

#include <memory>
#include <string>

#include "Aggregators/Mapped/UserPermission.h"
#include "Aggregators/Mapped/WrapperSupport.h"
#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "zebutil/RefCount.h"

namespace TSDAClient {

namespace HDA {
class AggregatedServerImpl;
class AggregatedTSDASessionWrapper;
} // namespace HDA

class AggregatedTSDAServerWrapper : public TAVREL::RefCountedObject<TAVREL::SystemObjects::Mutex>,
                                    public DAIS::HDAServer,
                                    public std::enable_shared_from_this<AggregatedTSDAServerWrapper> {
public:
    // The count starts at 1, the reference of the caller that caused it.
    AggregatedTSDAServerWrapper(const std::string& clientUser, HDA::AggregatedServerImpl* server);
    ~AggregatedTSDAServerWrapper() override;
    // The owner (the object manager) frees the wrapper through its shared
    // pointer; references are only counted.
    int32_t Release() = delete;

    // --- DAIS::Server
    DAIS::ServerStatus status() override;
    int16_t server_kind() override;
    // Refused: "Data Access sessions are not supported."
    std::shared_ptr<DAIS::DataAccess::Session> create_data_access_session(const std::string& name) override;
    std::shared_ptr<DAIS::DataAccess::Session> create_data_access_session(const std::string& name,
                                                                          const std::string& view) override;
    std::shared_ptr<std::vector<std::string>> get_views() override;
    DAIS::Inspection* inspection() override;

    // --- DAIS::HDAServer
    // The real session is opened on the shared server as client user + "::" +
    // name; its errors (a name in use) pass on and nothing is kept.
    std::shared_ptr<DAIS::HDA::Session> create_historical_data_access_session(const std::string& name) override;
    std::shared_ptr<DAIS::HDA::Session> create_historical_data_access_session(const std::string& name,
                                                                              const std::string& view) override;
    int32_t max_returned_values() override;

    // A session wrapper's destroy: its entry leaves the list.
    void OnSessionDestroyed(HDA::AggregatedTSDASessionWrapper* session);

    const std::string& GetClientUser() const { return m_clientUser; }
    HDA::AggregatedServerImpl* GetServer() const { return m_server; }
    size_t SessionCount() { return m_sessions.Size(); }

private:
    std::shared_ptr<DAIS::HDA::Session> CreateSession(const std::string& name, const std::string& view);

    const std::string m_clientUser;
    HDA::AggregatedServerImpl* const m_server;
    const DateTime m_startTime;
    Aggregators::ChildList<HDA::AggregatedTSDASessionWrapper> m_sessions;
};

namespace HDA {

class AggregatedTSDASessionWrapper : public DAIS::HDA::Session {
public:
    // Opens the real session on the shared server (with the view unless it
    // is empty); the status reports the name without the user prefix.
    AggregatedTSDASessionWrapper(const std::string& clientUser, AggregatedServerImpl* server,
                                 const std::string& name, const std::string& view,
                                 std::weak_ptr<AggregatedTSDAServerWrapper> owner);
    // Destroys the real session unless destroy did.
    ~AggregatedTSDASessionWrapper() override;

    // --- DAIS::Session
    DAIS::SessionStatus status() override;
    void set_shutdown_callback(DAIS::ShutdownCallback* callback) override;
    DAIS::ShutdownCallback* shutdown_callback() override;
    // Once: the real session is destroyed, then the owner told (when it still lives).
    void destroy() override;

    // --- DAIS::HDA::Session
    int16_t session_kind() override;
    DAIS::HDA::ValueIO::Home* item_value_home() override;
    void* modified_item_value_home() override;
    DAIS::HDA::ItemAttributeIO::Home* item_attribute_home() override;
    void* annotation_home() override;
    std::shared_ptr<DAIS::HDA::Browse::Home> create_browser(const ::DateTime& time) override;

    // --- DAIS::HDA::Connection
    void set_callback(DAIS::HDA::Callback* callback) override;
    DAIS::HDA::Callback* callback() override;
    // Forwarded with the client user published on the calling thread for
    // the call's duration.
    std::shared_ptr<DAIS::HDA::Descriptions> create(const DAIS::HDA::SetUps& setups,
                                                    std::vector<DAIS::ItemError>& errors) override;
    void remove(const std::vector<int64_t>& serverHandles, std::vector<DAIS::ItemError>& errors) override;
    std::shared_ptr<std::vector<DAIS::ItemError>> validate(
        const std::vector<DAIS::HDA::ValidateEntry>& entries) override;
    void reserved(int64_t a, int64_t b) override;

    const std::string& GetClientUser() const { return m_clientUser; }
    const std::shared_ptr<DAIS::HDA::Session>& GetRealSession() const { return m_real; }

private:
    const std::string m_clientUser;
    const std::string m_contextUser; // the copy the thread-context record points at
    const Aggregators::ThreadContextRecord m_context{&m_contextUser};
    const std::weak_ptr<AggregatedTSDAServerWrapper> m_owner;
    std::shared_ptr<DAIS::HDA::Session> m_real;
    TAVREL::SystemObjects::Mutex m_mutex{true};
    DAIS::SessionStatus m_status GUARDED_BY(m_mutex);
    Aggregators::DestroyOnce m_destroyed;
};

} // namespace HDA
} // namespace TSDAClient
