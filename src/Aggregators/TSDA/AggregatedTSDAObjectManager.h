// The process-wide manager of aggregated TSDA objects and the entry points
// the Java bridge calls. One shared aggregated server per application, made
// by the first get that names it and kept until Clear; one server wrapper per
// client user (the empty user is a key like any other), reference counted per
// handle given out. A client user stays bound to the server of its first get
// while its wrapper lives.
#pragma once

#include <cstddef>
#include <string>

#include "Aggregators/Mapped/AggregatedObjectTable.h"
#include "Aggregators/TSDA/AggregatedTSDAWrappers.h"
#include "Interfaces/Common/ClientObject/ZEBClientObject.h"

namespace TSDAClient {

class AggregatedTSDAObjectManager {
public:
    // Made on first use, never destroyed.
    static AggregatedTSDAObjectManager& Get();
    // The manager when it was made, else null (it is not made).
    static AggregatedTSDAObjectManager* Existing();

    // The shared server of the application, built (under the manager's
    // mutex) from these values when absent; the values of later calls are
    // not looked at.
    HDA::AggregatedServerImpl* GetAggregatedServer(const ZEB::ClientInfo& client, const std::string& appName,
                                                   const std::string& dataSource, const std::string& userId,
                                                   const std::string& password, char firstSeparator,
                                                   char secondSeparator);
    // The client user's wrapper with one reference more for the caller; made
    // on the application's server when the user has none.
    AggregatedTSDAServerWrapper* GetAggregatedServerWrapper(const ZEB::ClientInfo& client,
                                                            const std::string& clientUser,
                                                            const std::string& appName,
                                                            const std::string& dataSource,
                                                            const std::string& userId, const std::string& password,
                                                            char firstSeparator, char secondSeparator);
    // One reference less; the last one destroys the wrapper (not the server).
    void ReleaseAggregatedServerWrapper(AggregatedTSDAServerWrapper* wrapper);
    // Releases the wrapper whose interface this is; false (logged) when no
    // wrapper of this manager has it.
    bool ReleaseByInterface(const DAIS::HDAServer* object);
    // Refused (runtime_error) while any wrapper lives; otherwise every
    // server is destroyed, in name order.
    void Clear();
    // The library's unload (installed as an unload step by Get): every
    // wrapper, then every server ends, whatever Java still holds.
    static void EndAtUnload();

    size_t ServerCount() { return m_table.ServerCount(); }
    size_t WrapperCount() { return m_table.WrapperCount(); }

private:
    AggregatedTSDAObjectManager() = default;

    Aggregators::AggregatedObjectTable<HDA::AggregatedServerImpl, AggregatedTSDAServerWrapper> m_table;
};

} // namespace TSDAClient

// The entry points, with C linkage (the form without a client user is an
// overload for C++ callers); none is exported from the library. Errors of
// building a server are logged and thrown on.
extern "C" {
DAIS::HDAServer* GetAggregatedTSDAObject(const ZEB::ClientInfo& client, const std::string& clientUser,
                                         const std::string& appName, const std::string& dataSource,
                                         const std::string& userId, const std::string& password, char firstSeparator,
                                         char secondSeparator);
// Null: nothing. Else one reference of the wrapper is released and the
// pointer set to null; a pointer no get returned is logged and left alone.
void DestroyAggregatedTSDAObject(DAIS::HDAServer*& object);
TSDAClient::HDA::AggregatedServerImpl* GetAggregatedTSDAServer(const ZEB::ClientInfo& client,
                                                               const std::string& appName,
                                                               const std::string& dataSource,
                                                               const std::string& userId, const std::string& password,
                                                               char firstSeparator, char secondSeparator);
// Clear of the manager when it exists.
void ClearAggregatedTSDAObjects();
}

DAIS::HDAServer* GetAggregatedTSDAObject(const ZEB::ClientInfo& client, const std::string& appName,
                                         const std::string& dataSource, const std::string& userId,
                                         const std::string& password, char firstSeparator, char secondSeparator);
