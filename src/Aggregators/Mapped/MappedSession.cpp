/*
 * Supplies the mapped session's homes. The group home makes generic group engines with fixed
 * settings, while the node, item, type and property homes are each given the server only after it
 * has been checked to be a MappedServerImpl.
 */
#include "Aggregators/Mapped/MappedSession.h"

#include <stdexcept>

#include "Aggregators/Mapped/MappedBrowse.h"
#include "Aggregators/Mapped/MappedServerImpl.h"

namespace DAIS {
namespace DataAccess {

namespace Group {

namespace {

constexpr int16_t kPolledByEngine = 2;
constexpr int16_t kReportAtTick = 1;
constexpr bool kInitialRead = true;
constexpr bool kIntegrityScan = false;
// These five values are passed in this order after the server to the ManagerImpl constructor, so
// reordering them changes the meaning of each argument.
constexpr int32_t kScanSeconds = 60;

// The generic engine with no hooks of its own; destroyed before its base goes.
class MappedManager : public ManagerImpl {
public:
    MappedManager(const State& state, uint32_t& revisedRate, ServerImpl* server)
        : ManagerImpl(state, revisedRate, server, kPolledByEngine, kReportAtTick, kInitialRead, kIntegrityScan,
                      kScanSeconds)
    {
    }
    ~MappedManager() override { destroy(); }
};

} // namespace

// Each group created through this home gets its own engine, and revisedRate is passed by reference
// so the engine can report the rate it settles on.
std::unique_ptr<ManagerImpl> MappedHomeImpl::do_create_manager(const State& state, uint32_t& revisedRate,
                                                               ServerImpl* server)
{
    return std::make_unique<MappedManager>(state, revisedRate, server);
}

} // namespace Group

MappedServerImpl* MappedSessionImpl::Mapped(ServerImpl* server)
{
    // A server of any other type stops the home from being made at all, with a logic_error,
    // instead of handing out a home that points at the wrong type.
    auto* mapped = dynamic_cast<MappedServerImpl*>(server);
    if (mapped == nullptr)
        throw std::logic_error("a mapped session needs a mapped server");
    return mapped;
}

std::unique_ptr<Group::Home> MappedSessionImpl::MakeGroupHome(ServerImpl* server)
{
    // This home takes the server without the Mapped check, so it is the one home here that any
    // ServerImpl can build.
    return std::make_unique<Group::MappedHomeImpl>(server);
}

std::unique_ptr<Node::Home> MappedSessionImpl::MakeNodeHome(ServerImpl* server)
{
    return std::make_unique<Node::HomeImpl>(Mapped(server));
}

std::unique_ptr<Item::Home> MappedSessionImpl::MakeItemHome(ServerImpl* server)
{
    return std::make_unique<Item::HomeImpl>(Mapped(server));
}

std::unique_ptr<Type::Home> MappedSessionImpl::MakeTypeHome(ServerImpl* server)
{
    return std::make_unique<DAIS::Type::HomeImpl>(Mapped(server));
}

std::unique_ptr<Property::Home> MappedSessionImpl::MakePropertyHome(ServerImpl* server)
{
    return std::make_unique<DAIS::Property::HomeImpl>(Mapped(server));
}

} // namespace DataAccess
} // namespace DAIS
