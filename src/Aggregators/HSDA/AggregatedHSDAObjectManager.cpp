/*
 * Keeps one process-wide table of shared aggregated HSDA servers, named by pair name, and of
 * per-client-user server wrappers over them, and exposes it through free functions. Get makes the
 * manager once and stores it in g_hsdaManager, so Existing, the unload step and
 * ClearAggregatedHSDAObjects can reach it without making one. Callers receive a wrapper as a
 * DAIS::Server pointer and hand that same pointer back to DestroyAggregatedHSDAObject, which finds
 * the wrapper by comparing Server subobjects. At library unload, EndAtUnload ends the servers the
 * table still holds.
 */
#include "Aggregators/HSDA/AggregatedHSDAObjectManager.h"

#include <atomic>
#include <memory>
#include <stdexcept>

#include "Aggregators/HSDA/HSDAagServerImpl.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBLog.h"
#include "runtime/sev_method_trace.h"

namespace {
const char thisFileName[] = "AggregatedHSDAObjectManager";
// Null until Get first runs; atomic so Existing may read it from any thread.
std::atomic<HSDAClient::AggregatedHSDAObjectManager*> g_hsdaManager{nullptr};
} // namespace

namespace HSDAClient {

AggregatedHSDAObjectManager& AggregatedHSDAObjectManager::Get()
{
    // A function-local static is initialized once even under concurrent callers, so only one
    // manager is made and this unload step is added once.
    static AggregatedHSDAObjectManager* const manager = [] {
        auto* made = new AggregatedHSDAObjectManager(); // lives until the process ends
        g_hsdaManager.store(made);
        // Its servers' threads and client objects must not run into the unload.
        ZEB::AddUnloadStep(&AggregatedHSDAObjectManager::EndAtUnload);
        return made;
    }();
    return *manager;
}

AggregatedHSDAObjectManager* AggregatedHSDAObjectManager::Existing()
{
    return g_hsdaManager.load();
}

HSDAagServerImpl* AggregatedHSDAObjectManager::GetAggregatedServer(const ZEB::ClientInfo& client,
                                                                   const std::string& pairName,
                                                                   const std::string& dataSource,
                                                                   const std::string& userId,
                                                                   const std::string& password, char firstSeparator,
                                                                   char secondSeparator)
{
    SevMethodTrace trace("AggregatedHSDAObjectManager::GetAggregatedServer", thisFileName);
    // The table gets pairName and a lambda that makes a new server; each server the lambda makes
    // adds another unload step, so EndAtUnload may be registered several times.
    return m_table.GetServer(pairName, [&] {
        auto* made =
            new HSDAagServerImpl(client, pairName, dataSource, userId, password, firstSeparator, secondSeparator);
        // The statics its making used are destroyed only after its end at unload.
        ZEB::AddUnloadStep(&AggregatedHSDAObjectManager::EndAtUnload);
        return made;
    });
}

AggregatedHSDAServerWrapper* AggregatedHSDAObjectManager::GetAggregatedServerWrapper(
    const ZEB::ClientInfo& client, const std::string& clientUser, const std::string& pairName,
    const std::string& dataSource, const std::string& userId, const std::string& password, char firstSeparator,
    char secondSeparator)
{
    SevMethodTrace trace("AggregatedHSDAObjectManager::GetAggregatedServerWrapper", thisFileName);
    // The first lambda supplies the shared server through GetAggregatedServer, and the second
    // wraps it for clientUser; static_cast picks the DAIS::Server base of the server
    // implementation.
    return m_table.GetWrapper(
        clientUser, pairName,
        [&] {
            return GetAggregatedServer(client, pairName, dataSource, userId, password, firstSeparator,
                                       secondSeparator);
        },
        [&](HSDAagServerImpl* server) {
            return std::make_shared<AggregatedHSDAServerWrapper>(clientUser, static_cast<DAIS::Server*>(server));
        });
}

void AggregatedHSDAObjectManager::ReleaseAggregatedServerWrapper(AggregatedHSDAServerWrapper* wrapper)
{
    SevMethodTrace trace("AggregatedHSDAObjectManager::ReleaseAggregatedServerWrapper", thisFileName);
    m_table.Release(wrapper);
}

bool AggregatedHSDAObjectManager::ReleaseByInterface(const DAIS::Server* object)
{
    // The caller holds the wrapper's DAIS::Server base, whose address can differ from the
    // wrapper's own under multiple inheritance; converting each wrapper the same way makes the two
    // addresses comparable.
    const bool released = m_table.ReleaseMatching([object](const AggregatedHSDAServerWrapper* wrapper) {
        return static_cast<const DAIS::Server*>(wrapper) == object;
    });
    // An unknown pointer is only logged, and the table is left as it was.
    if (!released)
        HSDAAG_ERR_LOG("DestroyAggregatedHSDAObject: %p is no aggregated HSDA object; left alone",
                       static_cast<const void*>(object));
    return released;
}

void AggregatedHSDAObjectManager::EndAtUnload()
{
    // Existing, not Get, so an unload never creates a manager just to end it.
    if (AggregatedHSDAObjectManager* manager = Existing()) {
        const size_t ended = manager->m_table.EndAll();
        HSDAAG_FLOW_LOG("Library unload: ended %zu aggregated HSDA server(s)", ended);
    }
}

void AggregatedHSDAObjectManager::Clear()
{
    SevMethodTrace trace("AggregatedHSDAObjectManager::Clear", thisFileName);
    // The message goes to the table for the case that objects are still active when Clear is
    // asked.
    m_table.Clear("The Reinitialize operation cannot be performed because there are active HSDA objects.",
                  thisFileName);
}

} // namespace HSDAClient

using HSDAClient::AggregatedHSDAObjectManager;

DAIS::Server* GetAggregatedHSDAObject(const ZEB::ClientInfo& client, const std::string& clientUser,
                                      const std::string& pairName, const std::string& dataSource,
                                      const std::string& userId, const std::string& password, char firstSeparator,
                                      char secondSeparator)
{
    SevMethodTrace trace("GetAggregatedHSDAObject", thisFileName);
    // Only runtime_error is logged before being rethrown; other exceptions pass through unlogged.
    try {
        HSDAClient::AggregatedHSDAServerWrapper* wrapper =
            AggregatedHSDAObjectManager::Get().GetAggregatedServerWrapper(
                client, clientUser, pairName, dataSource, userId, password, firstSeparator, secondSeparator);
        // Converts implicitly to the wrapper's DAIS::Server base, which is the pointer
        // ReleaseByInterface later matches.
        return wrapper;
    } catch (const std::runtime_error&) {
        HSDAAG_ERR_LOG("Could not create Aggregated HSDA Object");
        throw;
    }
}

DAIS::Server* GetAggregatedHSDAObject(const ZEB::ClientInfo& client, const std::string& pairName,
                                      const std::string& dataSource, const std::string& userId,
                                      const std::string& password, char firstSeparator, char secondSeparator)
{
    // Same as the full overload, with an empty client user.
    return GetAggregatedHSDAObject(client, std::string(), pairName, dataSource, userId, password, firstSeparator,
                                   secondSeparator);
}

void DestroyAggregatedHSDAObject(DAIS::Server*& object)
{
    // A null object is ignored; for any other, Get below creates the manager if none exists yet.
    if (object == nullptr)
        return;
    // The reference is nulled only when a wrapper was released, so a pointer the manager does not
    // know stays as the caller had it.
    if (AggregatedHSDAObjectManager::Get().ReleaseByInterface(object))
        object = nullptr;
}

HSDAClient::HSDAagServerImpl* GetAggregatedHSDAServer(const ZEB::ClientInfo& client, const std::string& pairName,
                                                      const std::string& dataSource, const std::string& userId,
                                                      const std::string& password, char firstSeparator,
                                                      char secondSeparator)
{
    // Hands out the shared server itself, with no per-user wrapper around it.
    return AggregatedHSDAObjectManager::Get().GetAggregatedServer(client, pairName, dataSource, userId, password,
                                                                  firstSeparator, secondSeparator);
}

void ClearAggregatedHSDAObjects()
{
    // Existing keeps a clear that comes before any Get from creating a manager just to empty it.
    if (AggregatedHSDAObjectManager* manager = AggregatedHSDAObjectManager::Existing())
        manager->Clear();
}
