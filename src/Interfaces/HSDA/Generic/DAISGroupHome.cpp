/*
 * Implements the group home. The public-group calls all throw NotSupported. create_group builds a
 * manager through the subclass factory, starts it, fires GroupCreated, and then subscribes the
 * home to the manager's destroyed and updated events. The home keeps weak references to those
 * managers so that its destructor can unsubscribe from each one that is still alive.
 */
#include "Interfaces/HSDA/Generic/DAISGroupHome.h"

namespace DAIS {
namespace DataAccess {
namespace Group {

namespace {
const char* const kNotSupported = "This method is not supported";
}

// The list is swapped out under m_mutex and the Unadvise calls run after the mutex is released.
// lock() skips managers that have already expired.
HomeImpl::~HomeImpl()
{
    std::vector<std::weak_ptr<ManagerImpl>> made;
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        made.swap(m_made);
    }
    for (const auto& weak : made) {
        if (std::shared_ptr<ManagerImpl> manager = weak.lock()) {
            manager->GroupDestroyedEventSource::Unadvise(this);
            manager->GroupUpdatedEventSource::Unadvise(this);
        }
    }
}

std::shared_ptr<Manager> HomeImpl::get_public_group(const std::string&)
{
    throw NotSupported(kNotSupported);
}

std::shared_ptr<std::vector<std::string>> HomeImpl::get_public_group_names()
{
    throw NotSupported(kNotSupported);
}

void HomeImpl::remove_public_group(const std::string&)
{
    throw NotSupported(kNotSupported);
}

std::shared_ptr<Manager> HomeImpl::clone_public_group(const std::string&, const std::string&)
{
    throw NotSupported(kNotSupported);
}

std::shared_ptr<Manager> HomeImpl::create_group(const State& requested, uint32_t& revisedUpdateRate)
{
    // The factory's unique_ptr becomes shared ownership here. Start runs before GroupCreated
    // fires, and the home advises only after firing, so it does not relay events from before that
    // point.
    std::shared_ptr<ManagerImpl> manager = do_create_manager(requested, revisedUpdateRate, m_server);
    manager->Start();
    GroupCreated created{manager.get()};
    GroupCreatedEventSource::Fire(created);
    manager->GroupDestroyedEventSource::Advise(this);
    manager->GroupUpdatedEventSource::Advise(this);
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        // Groups already gone need no withdrawal.
        std::erase_if(m_made, [](const std::weak_ptr<ManagerImpl>& w) { return w.expired(); });
        m_made.push_back(manager);
    }
    return manager;
}

}  // namespace Group
}  // namespace DataAccess
}  // namespace DAIS
