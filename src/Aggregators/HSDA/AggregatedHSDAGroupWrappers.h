// One client user's group home and groups on an aggregated HSDA session.
// The group-home wrapper makes group-manager wrappers through the real group
// home and ends them with itself; public groups are refused. A group-manager
// wrapper forwards everything to the real group, publishing its client user
// on the calling thread while item entries are created, so that the
// aggregator checks that user's rights. A clone is made through the real
// group home but is not kept by the home wrapper, so it outlives it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Aggregators/Mapped/UserPermission.h"
#include "Aggregators/Mapped/WrapperSupport.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"

namespace HSDAClient {
namespace DataAccess {
namespace Group {

class AggregatedHSDAGroupManagerWrapper;

class AggregatedHSDAGroupHomeWrapper : public DAIS::DataAccess::Group::Home,
                                       public std::enable_shared_from_this<AggregatedHSDAGroupHomeWrapper> {
public:
    // realSession: the session whose group home is wrapped; held so that the
    // home lives as long as any group made through it.
    AggregatedHSDAGroupHomeWrapper(const std::string& clientUser,
                                   std::shared_ptr<DAIS::DataAccess::Session> realSession);
    // Destroys every group made by create_group (not the clones).
    ~AggregatedHSDAGroupHomeWrapper() override;

    // Public groups are refused: "Public groups are not supported."
    std::shared_ptr<DAIS::DataAccess::Group::Manager> get_public_group(const std::string& name) override;
    std::shared_ptr<std::vector<std::string>> get_public_group_names() override;
    void remove_public_group(const std::string& name) override;
    std::shared_ptr<DAIS::DataAccess::Group::Manager> clone_public_group(const std::string& name,
                                                                        const std::string& newName) override;
    // A group-manager wrapper over a group of the real home, kept in the list.
    std::shared_ptr<DAIS::DataAccess::Group::Manager> create_group(const DAIS::DataAccess::Group::State& requested,
                                                                   uint32_t& revisedUpdateRate) override;

    // A group-manager wrapper's destroy: its entry leaves the list.
    void OnGroupDestroyed(AggregatedHSDAGroupManagerWrapper* group);

    const std::string& GetClientUser() const { return m_clientUser; }
    size_t GroupCount() { return m_groups.Size(); }
    bool Holds(const AggregatedHSDAGroupManagerWrapper* group) { return m_groups.Holds(group); }

private:
    const std::string m_clientUser;
    const std::shared_ptr<DAIS::DataAccess::Session> m_realSession;
    DAIS::DataAccess::Group::Home* const m_realHome;
    Aggregators::ChildList<AggregatedHSDAGroupManagerWrapper> m_groups;
};

class AggregatedHSDAGroupManagerWrapper : public DAIS::DataAccess::Group::Manager,
                                          public DAIS::DataAccess::IO::AsyncIO,
                                          public DAIS::DataAccess::IO::SyncIO,
                                          public DAIS::DataAccess::IO::ConnectionPoint {
public:
    // Makes the real group with create_group of the real home.
    AggregatedHSDAGroupManagerWrapper(const std::string& clientUser,
                                      std::shared_ptr<DAIS::DataAccess::Session> realSession,
                                      const DAIS::DataAccess::Group::State& requested, uint32_t& revisedUpdateRate,
                                      std::weak_ptr<AggregatedHSDAGroupHomeWrapper> owner);
    // Destroys the real group unless destroy did.
    ~AggregatedHSDAGroupManagerWrapper() override;

    // --- GroupEntry::Manager
    // Forwarded with the client user published on the calling thread for
    // the call's duration.
    std::shared_ptr<std::vector<DAIS::DataAccess::GroupEntry::Result>> create_entries(
        const std::vector<DAIS::DataAccess::GroupEntry::Description>& entries,
        std::vector<DAIS::ItemError>& errors) override;
    std::shared_ptr<std::vector<DAIS::DataAccess::GroupEntry::Result>> validate_entries(
        const std::vector<DAIS::DataAccess::GroupEntry::Description>& entries,
        std::vector<DAIS::ItemError>& errors) override;
    std::shared_ptr<std::vector<DAIS::ItemError>> remove_entries(const std::vector<uint64_t>& serverHandles) override;
    std::shared_ptr<std::vector<DAIS::ItemError>> set_active_state(
        const std::vector<uint64_t>& serverHandles) override;
    std::shared_ptr<std::vector<DAIS::ItemError>> set_inactive_state(
        const std::vector<uint64_t>& serverHandles) override;
    std::shared_ptr<std::vector<DAIS::ItemError>> set_client_handles(
        const std::vector<std::pair<uint64_t, uint64_t>>& handles) override;
    std::shared_ptr<std::vector<DAIS::ItemError>> set_datatypes(
        const std::vector<std::pair<uint64_t, int16_t>>& types) override;
    std::shared_ptr<DAIS::DataAccess::GroupEntry::Iterator> new_iterator() override;

    // --- Group::Manager
    DAIS::DataAccess::Group::State get_state() override;
    uint32_t set_state(const DAIS::DataAccess::Group::State& requested) override;
    // Public groups are refused: "Public groups are not supported."
    void set_public() override;
    void remove_public() override;
    // Once: the real group is destroyed, then the owning home wrapper told
    // (when it still lives).
    void destroy() override;

    // A new group of the real home with this group's state under a new name,
    // wrapped; not kept by the home wrapper.
    std::shared_ptr<DAIS::DataAccess::Group::Manager> clone(const std::string& newName);

    // --- IO::AsyncIO
    uint64_t async_read(const std::vector<uint64_t>& serverHandles, int32_t dataSource,
                        uint64_t transactionId) override;
    uint64_t async_write(const std::vector<DAIS::DataAccess::IO::ItemUpdate>& updates,
                         uint64_t transactionId) override;
    uint64_t refresh(int32_t dataSource, uint64_t transactionId) override;
    void cancel(uint64_t cancelId) override;
    void enabled(bool on) override;
    bool is_enabled() override;

    // --- IO::SyncIO
    std::shared_ptr<std::vector<DAIS::DataAccess::IO::ItemState>> sync_read(
        int32_t dataSource, const std::vector<uint64_t>& serverHandles,
        std::vector<DAIS::ItemError>& errors) override;
    std::shared_ptr<std::vector<DAIS::ItemError>> sync_write(
        const std::vector<DAIS::DataAccess::IO::ItemUpdate>& updates) override;

    // --- IO::ConnectionPoint
    void cllbck(DAIS::DataAccess::IO::Callback* callback) override;
    DAIS::DataAccess::IO::Callback* get_callback() override;

    const std::string& GetClientUser() const { return m_clientUser; }
    const std::shared_ptr<DAIS::DataAccess::Group::Manager>& GetRealGroup() const { return m_real; }

private:
    DAIS::DataAccess::IO::AsyncIO& RealAsync();
    DAIS::DataAccess::IO::SyncIO& RealSync();
    DAIS::DataAccess::IO::ConnectionPoint& RealConnection();

    const std::string m_clientUser;
    const std::string m_contextUser; // the copy the thread-context record points at
    const Aggregators::ThreadContextRecord m_context{&m_contextUser};
    const std::shared_ptr<DAIS::DataAccess::Session> m_realSession;
    const std::weak_ptr<AggregatedHSDAGroupHomeWrapper> m_owner;
    std::shared_ptr<DAIS::DataAccess::Group::Manager> m_real;
    Aggregators::DestroyOnce m_destroyed;
};

} // namespace Group
} // namespace DataAccess
} // namespace HSDAClient
