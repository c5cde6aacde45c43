// The historical data server whose name space comes from the mapping
// database: it checks the database's version, finds the application and its
// current model pair and builds that pair's mapped name space (its
// MappedServerImpl base). It keeps the historical sessions opened on it by
// name and makes the historical item tags they register. Data-access
// sessions are refused. The sessions themselves and the most values returned
// come from a subclass (the aggregated TSDA server).
//
// Threads: the session map and both tag maps are guarded by the generic
// server's mutex. A session name is reserved under it before the session is
// made, so two creations with one name cannot both succeed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Aggregators/Mapped/MappedServerImpl.h"
#include "Aggregators/TSDA/HDATags.h"
#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "platform/thread_annotations.h"

namespace DAIS {
namespace HDA {

class MappedHDAISSessionImpl;

// The mapping database's Version text checked: its first character dropped,
// at most 99 characters of the rest read as major.minor (decimal digits, each
// ending at the first non-digit). Empty when 2.10 or later; else the error
// text: "Could not determine Mapping Database version" (no full stop) or
// "Mapping Database version 2.10 or later required".
std::string CheckMappingDBVersion(const std::string& versionText);

class MappedHDAISServerImpl : public HDAServer, public MappedServerImpl, public SessionDestroyedSink {
public:
    // Opens the shared mapping database (its type chosen by the data source,
    // as for every mapped server), checks its version, finds the application
    // and its current model pair and builds the pair's name space. Every
    // failure is logged whatever the masks say and thrown as DBAccessError
    // (those of building the name space pass as they are).
    MappedHDAISServerImpl(const std::string& appName, const std::string& dataSource, const std::string& userId,
                          const std::string& password, bool browse, char propertySeparator, char instanceSeparator);
    ~MappedHDAISServerImpl() override;

    // --- Server (the historical interface's and the generic base's alike)
    ServerStatus status() override { return ServerImpl::status(); }
    int16_t server_kind() override { return 4; }
    // A new name reaches the session hook, which refuses it with GeneralError
    // "Data Access not supported"; a name in use gives DuplicateName.
    std::shared_ptr<DataAccess::Session> create_data_access_session(const std::string& name) override
    {
        return ServerImpl::create_data_access_session(name);
    }
    std::shared_ptr<DataAccess::Session> create_data_access_session(const std::string& name,
                                                                    const std::string& view) override
    {
        return ServerImpl::create_data_access_session(name, view);
    }
    std::shared_ptr<std::vector<std::string>> get_views() override { return ServerImpl::get_views(); }
    Inspection* inspection() override { return ServerImpl::inspection(); }

    // --- HDAServer
    // DuplicateName "A Data Access session with this name already exists"
    // while a historical session of the name is open (or being made).
    std::shared_ptr<Session> create_historical_data_access_session(const std::string& name) override;
    std::shared_ptr<Session> create_historical_data_access_session(const std::string& name,
                                                                   const std::string& view) override;
    int32_t max_returned_values() override { return do_max_returned_values(); }

    // --- what the subclass supplies
    virtual std::shared_ptr<MappedHDAISSessionImpl> do_create_historical_data_access_session(
        const std::string& name) = 0;
    virtual std::shared_ptr<MappedHDAISSessionImpl> do_create_historical_data_access_session(
        const std::string& name, const std::string& view) = 0;
    virtual int32_t do_max_returned_values() { return 0; }

    // --- generic server hooks: no data access on this server
    void TranslateItemID(std::vector<DataAccess::GroupEntry::Description>&, std::vector<ItemError>&,
                         std::vector<DataAccess::GroupEntry::Result>&,
                         std::vector<const DataAccess::GroupEntry::Description*>&) override
    {
    }
    void ExecuteWrite(WriteRequest*) override {}
    void ExecuteRead(ReadRequest*) override {}
    std::shared_ptr<DataAccess::Session> CreateSessionObject(const std::string& name) override;
    std::shared_ptr<DataAccess::Session> CreateSessionObject(const std::string& name,
                                                             const std::string& view) override;
    void GetViews(std::vector<std::string>&) override {}

    // Subscribes to the session's end and enters it under its name.
    void HandleSessionCreated(const std::shared_ptr<MappedHDAISSessionImpl>& session);
    // A session's end: its name is free again.
    void HandleSessionDestroyed(SessionDestroyed& event);
    using ServerImpl::HandleEvent;
    using MappingAPI::ClassCreatedEventHandler::HandleEvent;
    using MappingAPI::InstanceCreatedEventHandler::HandleEvent;
    void HandleEvent(SessionDestroyed& event) override { HandleSessionDestroyed(event); }

    // The name of the application's current model pair (the first pair
    // without EndTime the database returns). DBAccessError "Could not open
    // the ModelPairs Rowset" or "Could not locate a model pair".
    std::string GetCurrentModelPair();

    // A new historical tag for the identification: kind 0 keyed by the
    // identifier pair, kind 1 by the path; any other kind is logged
    // ("Invalid Item ID Type (%d)") and gives none. The first tag made for a
    // key stays with the server; a tag made for a key already present is
    // handed to the caller in owned.
    struct NewTag {
        CHDAISTag* tag = nullptr;
        std::unique_ptr<CHDAISTag> owned;
    };
    NewTag CreateHDATag(const ServerItemIdentification& id);

    // The kept tag of the identification (kind 0 by the identifier pair,
    // kind 1 by the path), of the identifier pair or of the path; null when
    // none is kept. Another kind is logged ("Invalid Item ID Type (%d)").
    CHDAISTag* FindHDATag(const ServerItemIdentification& id);
    CHDAISTag* FindHDATag(const ItemID& id);
    CHDAISTag* FindHDATag(const std::string& path);
    // The binding of that tag for the model pair, copied under the mutex;
    // none when the tag is not kept or has no binding for the pair.
    std::optional<HDABinding> FindHDABinding(const ServerItemIdentification& id, const ModelPairRecord* pair);
    std::optional<HDABinding> FindHDABinding(const ItemID& id, const ModelPairRecord* pair);
    std::optional<HDABinding> FindHDABinding(const std::string& path, const ModelPairRecord* pair);

    // Passes the reason to the shutdown callback of every open session, or
    // of the one session when it is open here; a session without one is
    // skipped. The callbacks run under the server mutex, which keeps the
    // sessions from ending meanwhile.
    void ShutdownAllSessions(const std::string& reason);
    void ShutdownSession(MappedHDAISSessionImpl* session, const std::string& reason);

    const std::string& GetAppName() const { return m_appName; }
    int32_t GetAppIndex() const { return m_appIndex; }
    // The open historical sessions (test support and diagnostics).
    size_t SessionCount();
    size_t KeptTagCount();

private:
    std::shared_ptr<Session> MakeSession(const std::string& name, const std::string* view);
    // The kept tags by key. Server mutex held.
    CMappedHDAISTag<ItemID>* KeptTag(const ItemID& id) REQUIRES(GetMutex());
    CMappedHDAISTag<std::string>* KeptTag(const std::string& path) REQUIRES(GetMutex());
    static void TellShutdown(MappedHDAISSessionImpl* session, const std::string& reason);
    void ReleaseName(const std::string& name);

    std::string m_appName;
    std::string m_dataSource;
    std::string m_userId;
    std::string m_password;
    uint8_t m_browseFlag = 0;
    char m_instanceSeparator = '/';
    char m_propertySeparator = '/';
    int32_t m_appIndex = 0;
    // Name -> session; null while the session is being made.
    std::map<std::string, MappedHDAISSessionImpl*> m_sessions GUARDED_BY(GetMutex());
    std::map<ItemID, std::unique_ptr<CMappedHDAISTag<ItemID>>, ItemIDLess> m_tagsByID GUARDED_BY(GetMutex());
    std::map<std::string, std::unique_ptr<CMappedHDAISTag<std::string>>> m_tagsByPath GUARDED_BY(GetMutex());
};

} // namespace HDA
} // namespace DAIS
