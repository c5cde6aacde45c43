// The group home of a data-access session: makes group managers through a
// subclass's factory, announces each new group and relays the later events
// of the groups it made (destroyed, updated) to its own subscribers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISGroupImpl.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "platform/thread_annotations.h"
#include "zebutil/Events.h"
#include "zebutil/SystemObjects.h"

namespace DAIS {
namespace DataAccess {
namespace Group {

using GroupCreatedEventSource = TAVREL::EventServices::EventSource<GroupCreated, TAVREL::SystemObjects::Mutex>;
using GroupDestroyedEventSink = TAVREL::EventServices::EventSink<GroupDestroyed, TAVREL::SystemObjects::Mutex>;
using GroupUpdatedEventSink = TAVREL::EventServices::EventSink<GroupUpdated, TAVREL::SystemObjects::Mutex>;

class HomeImpl : public Home,
                 public GroupCreatedEventSource,
                 public GroupDestroyedEventSource,
                 public GroupUpdatedEventSource,
                 public GroupDestroyedEventSink,
                 public GroupUpdatedEventSink {
public:
    explicit HomeImpl(ServerImpl* server) : m_server(server) {}
    // Withdraws the relays from every group it made that still exists, so
    // that no later event of theirs reaches a deleted home.
    ~HomeImpl() override;

    // Refused: "This method is not supported".
    std::shared_ptr<Manager> get_public_group(const std::string& name) override;
    std::shared_ptr<std::vector<std::string>> get_public_group_names() override;
    void remove_public_group(const std::string& name) override;
    std::shared_ptr<Manager> clone_public_group(const std::string& name, const std::string& newName) override;

    // Makes the manager, fires GroupCreated, then relays its events.
    std::shared_ptr<Manager> create_group(const State& requested, uint32_t& revisedUpdateRate) override;

    // The relays.
    void HandleEvent(GroupDestroyed& event) override { GroupDestroyedEventSource::Fire(event); }
    void HandleEvent(GroupUpdated& event) override { GroupUpdatedEventSource::Fire(event); }

protected:
    virtual std::unique_ptr<ManagerImpl> do_create_manager(const State& state, uint32_t& revisedRate,
                                                           ServerImpl* server) = 0;
    ServerImpl* GetServer() const { return m_server; }

private:
    ServerImpl* m_server; // not counted: the session holds the server
    TAVREL::SystemObjects::Mutex m_mutex;
    std::vector<std::weak_ptr<ManagerImpl>> m_made GUARDED_BY(m_mutex);
};

}  // namespace Group
}  // namespace DataAccess
}  // namespace DAIS
