/*
 * Keeps a process-wide manager, made on the first Get and never deleted. It is published through
 * an atomic so that Existing and the unload step can reach it without making it. The table holds
 * servers looked up by application name and wrappers looked up by client user and application;
 * each wrapper is built over the server of its application. The free functions at the end are the
 * library entry points: get a wrapper, destroy one by its interface pointer, get the bare server,
 * and clear all.
 */
#include "Aggregators/TSDA/AggregatedTSDAObjectManager.h"

#include <atomic>
#include <memory>
#include <stdexcept>

#include "Aggregators/TSDA/AggregatedServerImpl.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBLog.h"
#include "runtime/sev_method_trace.h"

namespace {
const char thisFileName[] = "AggregatedTSDAObjectManager";
// Null until the first Get stores the manager; the atomic lets EndAtUnload and
// ClearAggregatedTSDAObjects read it without calling Get.
std::atomic<TSDAClient::AggregatedTSDAObjectManager*> g_tsdaManager{nullptr};
} // namespace

namespace TSDAClient {

AggregatedTSDAObjectManager& AggregatedTSDAObjectManager::Get()
{
    // The initializer of a function-local static runs only once, even with concurrent callers, so
    // this makes one manager and registers one unload step.
    static AggregatedTSDAObjectManager* const manager = [] {
        auto* made = new AggregatedTSDAObjectManager(); // lives until the process ends
        g_tsdaManager.store(made);
        // Its servers' threads and client objects must not run into the unload.
        ZEB::AddUnloadStep(&AggregatedTSDAObjectManager::EndAtUnload);
        return made;
    }();
    return *manager;
}

AggregatedTSDAObjectManager* AggregatedTSDAObjectManager::Existing()
{
    return g_tsdaManager.load();
}

HDA::AggregatedServerImpl* AggregatedTSDAObjectManager::GetAggregatedServer(
    const ZEB::ClientInfo& client, const std::string& appName, const std::string& dataSource,
    const std::string& userId, const std::string& password, char firstSeparator, char secondSeparator)
{
    SevMethodTrace trace("AggregatedTSDAObjectManager::GetAggregatedServer", thisFileName);
    // The factory captures by reference, so its captures are valid only for the length of this
    // call.
    return m_table.GetServer(appName, [&] {
        // The aggregated server itself presents no client user.
        auto* made = new HDA::AggregatedServerImpl(client, std::string(), appName, dataSource, userId, password,
                                                   firstSeparator, secondSeparator);
        // The statics its making used are destroyed only after its end at unload.
        ZEB::AddUnloadStep(&AggregatedTSDAObjectManager::EndAtUnload);
        return made;
    });
}

AggregatedTSDAServerWrapper* AggregatedTSDAObjectManager::GetAggregatedServerWrapper(
    const ZEB::ClientInfo& client, const std::string& clientUser, const std::string& appName,
    const std::string& dataSource, const std::string& userId, const std::string& password, char firstSeparator,
    char secondSeparator)
{
    SevMethodTrace trace("AggregatedTSDAObjectManager::GetAggregatedServerWrapper", thisFileName);
    return m_table.GetWrapper(
        clientUser, appName,
        [&] {
            // The server is looked up by application name alone, so wrappers for different client
            // users of one application are built over the server this returns.
            return GetAggregatedServer(client, appName, dataSource, userId, password, firstSeparator,
                                       secondSeparator);
        },
        [&](HDA::AggregatedServerImpl* server) {
            // The wrapper holds the client user and a raw pointer to the server.
            return std::make_shared<AggregatedTSDAServerWrapper>(clientUser, server);
        });
}

void AggregatedTSDAObjectManager::ReleaseAggregatedServerWrapper(AggregatedTSDAServerWrapper* wrapper)
{
    SevMethodTrace trace("AggregatedTSDAObjectManager::ReleaseAggregatedServerWrapper", thisFileName);
    m_table.Release(wrapper);
}

bool AggregatedTSDAObjectManager::ReleaseByInterface(const DAIS::HDAServer* object)
{
    const bool released = m_table.ReleaseMatching([object](const AggregatedTSDAServerWrapper* wrapper) {
        // Each wrapper is converted to its HDAServer base, and the addresses are compared; a
        // pointer this manager never handed out matches none.
        return static_cast<const DAIS::HDAServer*>(wrapper) == object;
    });
    if (!released)
        TSDAAG_ERR_LOG("DestroyAggregatedTSDAObject: %p is no aggregated TSDA object; left alone",
                       static_cast<const void*>(object));
    return released;
}

void AggregatedTSDAObjectManager::EndAtUnload()
{
    // Existing rather than Get, so an unload that happens before any Get creates no manager.
    if (AggregatedTSDAObjectManager* manager = Existing()) {
        const size_t ended = manager->m_table.EndAll();
        TSDAAG_FLOW_LOG("Library unload: ended %zu aggregated TSDA server(s)", ended);
    }
}

void AggregatedTSDAObjectManager::Clear()
{
    SevMethodTrace trace("AggregatedTSDAObjectManager::Clear", thisFileName);
    m_table.Clear("The Reinitialize operation cannot be performed because there are active TSDA objects.",
                  thisFileName);
}

} // namespace TSDAClient

using TSDAClient::AggregatedTSDAObjectManager;

DAIS::HDAServer* GetAggregatedTSDAObject(const ZEB::ClientInfo& client, const std::string& clientUser,
                                         const std::string& appName, const std::string& dataSource,
                                         const std::string& userId, const std::string& password, char firstSeparator,
                                         char secondSeparator)
{
    SevMethodTrace trace("GetAggregatedTSDAObject", thisFileName);
    // Only a runtime_error is logged; it and any other exception both pass on to the caller.
    try {
        TSDAClient::AggregatedTSDAServerWrapper* wrapper =
            AggregatedTSDAObjectManager::Get().GetAggregatedServerWrapper(
                client, clientUser, appName, dataSource, userId, password, firstSeparator, secondSeparator);
        return wrapper;
    } catch (const std::runtime_error& e) {
        TSDAAG_ERR_LOG("Could not create Aggregated TSDA Object, error = %s", e.what());
        throw;
    }
}

DAIS::HDAServer* GetAggregatedTSDAObject(const ZEB::ClientInfo& client, const std::string& appName,
                                         const std::string& dataSource, const std::string& userId,
                                         const std::string& password, char firstSeparator, char secondSeparator)
{
    // The overload without a user uses an empty client user.
    return GetAggregatedTSDAObject(client, std::string(), appName, dataSource, userId, password, firstSeparator,
                                   secondSeparator);
}

void DestroyAggregatedTSDAObject(DAIS::HDAServer*& object)
{
    if (object == nullptr)
        return;
    // Get here may create the manager. The caller's pointer is set to null only when a wrapper was
    // released, so a pointer that matches no wrapper is left unchanged.
    if (AggregatedTSDAObjectManager::Get().ReleaseByInterface(object))
        object = nullptr;
}

TSDAClient::HDA::AggregatedServerImpl* GetAggregatedTSDAServer(const ZEB::ClientInfo& client,
                                                               const std::string& appName,
                                                               const std::string& dataSource,
                                                               const std::string& userId, const std::string& password,
                                                               char firstSeparator, char secondSeparator)
{
    // Returns the bare server of the application, made when there is none, and no wrapper.
    return AggregatedTSDAObjectManager::Get().GetAggregatedServer(client, appName, dataSource, userId, password,
                                                                  firstSeparator, secondSeparator);
}

void ClearAggregatedTSDAObjects()
{
    // Existing, so clearing before any Get creates nothing.
    if (AggregatedTSDAObjectManager* manager = AggregatedTSDAObjectManager::Existing())
        manager->Clear();
}
