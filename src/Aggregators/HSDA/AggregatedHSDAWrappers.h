// One client user's view of the shared aggregated HSDA server: the server
// wrapper the object manager hands out and the session wrappers made through
// it (their group homes and groups are in AggregatedHSDAGroupWrappers.h).
// Calls are forwarded unchanged; the wrappers add the user's own session
// names (client user + "::" + name on the shared server), a status counting
// the user's own sessions, the teardown of what the user made with its
// parent, and refusals of what the aggregator does not offer.
//
// Lifetimes: the manager holds the server wrapper by a shared pointer; the
// server wrapper keeps its session wrappers alive through its list, the
// caller holds further shared pointers to them; a session wrapper owns its
// group-home wrapper. Children reach their parents through weak pointers, so
// a child that outlives its parent ends without telling it. The shared server
// is not owned: the manager keeps it until no wrapper exists.
#pragma once

#include <memory>
#include <string>

#include "Aggregators/Mapped/WrapperSupport.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "zebutil/RefCount.h"

namespace HSDAClient {

namespace DataAccess {
class AggregatedHSDASessionWrapper;
namespace Group {
class AggregatedHSDAGroupHomeWrapper;
}
} // namespace DataAccess

class AggregatedHSDAServerWrapper : public TAVREL::RefCountedObject<TAVREL::SystemObjects::Mutex>,
                                    public DAIS::Server,
                                    public std::enable_shared_from_this<AggregatedHSDAServerWrapper> {
public:
    // The count starts at 1, the reference of the caller that caused it.
    // server: the shared aggregated server's interface.
    AggregatedHSDAServerWrapper(const std::string& clientUser, DAIS::Server* server);
    ~AggregatedHSDAServerWrapper() override;
    // The owner (the object manager) frees the wrapper through its shared
    // pointer; references are only counted.
    int32_t Release() = delete;

    DAIS::ServerStatus status() override;
    int16_t server_kind() override;
    // The real session is opened on the shared server as client user + "::"
    // + name; its errors (a name in use) pass on and nothing is kept.
    std::shared_ptr<DAIS::DataAccess::Session> create_data_access_session(const std::string& name) override;
    std::shared_ptr<DAIS::DataAccess::Session> create_data_access_session(const std::string& name,
                                                                          const std::string& view) override;
    std::shared_ptr<std::vector<std::string>> get_views() override;
    DAIS::Inspection* inspection() override;

    // A session wrapper's destroy: its entry leaves the list.
    void OnSessionDestroyed(DataAccess::AggregatedHSDASessionWrapper* session);

    const std::string& GetClientUser() const { return m_clientUser; }
    DAIS::Server* GetServer() const { return m_server; }
    size_t SessionCount() { return m_sessions.Size(); }

private:
    std::shared_ptr<DAIS::DataAccess::Session> CreateSession(const std::string& name, const std::string& view);

    const std::string m_clientUser;
    DAIS::Server* const m_server;
    const DateTime m_startTime;
    Aggregators::ChildList<DataAccess::AggregatedHSDASessionWrapper> m_sessions;
};

namespace DataAccess {

class AggregatedHSDASessionWrapper : public DAIS::DataAccess::Session {
public:
    // Opens the real session on the shared server (with the view unless it
    // is empty); the status reports the name without the user prefix.
    AggregatedHSDASessionWrapper(const std::string& clientUser, DAIS::Server* server, const std::string& name,
                                 const std::string& view, std::weak_ptr<AggregatedHSDAServerWrapper> owner);
    // Ends the group-home wrapper's groups, then the real session unless
    // destroy did.
    ~AggregatedHSDASessionWrapper() override;

    DAIS::SessionStatus status() override;
    void set_shutdown_callback(DAIS::ShutdownCallback* callback) override;
    DAIS::ShutdownCallback* shutdown_callback() override;
    // Once: the real session is destroyed, then the owner told (when it still lives).
    void destroy() override;
    // The group-home wrapper, made on the first call.
    DAIS::DataAccess::Group::Home* group_home() override;
    // Refused: "Simple IO is not supported."
    void* simple_io_home() override;
    DAIS::DataAccess::Node::Home* node_home() override;
    DAIS::DataAccess::Item::Home* item_home() override;
    DAIS::Type::Home* type_home() override;
    DAIS::Property::Home* property_home() override;

    const std::string& GetClientUser() const { return m_clientUser; }
    const std::shared_ptr<DAIS::DataAccess::Session>& GetRealSession() const { return m_real; }

private:
    const std::string m_clientUser;
    const std::weak_ptr<AggregatedHSDAServerWrapper> m_owner;
    std::shared_ptr<DAIS::DataAccess::Session> m_real;
    TAVREL::SystemObjects::Mutex m_mutex{true};
    DAIS::SessionStatus m_status GUARDED_BY(m_mutex);
    std::shared_ptr<Group::AggregatedHSDAGroupHomeWrapper> m_groupHome GUARDED_BY(m_mutex);
    Aggregators::DestroyOnce m_destroyed;
};

} // namespace DataAccess
} // namespace HSDAClient
