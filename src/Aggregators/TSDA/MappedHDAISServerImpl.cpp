/*
 * Runs a mapped historical server and keeps two tables under its mutex: its sessions by name, and
 * its item tags by identifier pair or path. Construction checks the shared mapping database, reads
 * the application and its current model pair, and then calls Create with that pair's name. Opening
 * a session first reserves its name, then makes the session and advises it. The session's
 * destroyed event removes it from the table again. Tag and binding lookups take the server mutex,
 * and bindings are handed back as copies.
 */
#include "Aggregators/TSDA/MappedHDAISServerImpl.h"

#include <cctype>
#include <utility>

#include "Aggregators/Mapped/SharedMappingDB.h"
#include "Aggregators/TSDA/MappedHDAISSessionImpl.h"
#include "MappingAPI/DBError.h"
#include "MappingAPI/MappingDB.h"
#include "MappingAPI/MappingRecords.h"
#include "MappingAPI/RowsetAccessor.h"
#include "runtime/sev.h"
#include "runtime/sev_method_trace.h"
#include "runtime/slog.h"
#include "zebutil/oleDbConn.h"

namespace DAIS {
namespace HDA {

namespace {

const char thisFileName[] = "MappedHDAISServerImpl";
constexpr int32_t kTraceBeforeDB = 6;
constexpr int32_t kTraceAfterDB = 7;
constexpr size_t kVersionChars = 99;

const char kNoVersion[] = "Could not determine Mapping Database version";
const char kOldVersion[] = "Mapping Database version 2.10 or later required";
const char kCurrentPairSql[] =
    "SELECT ModelPairs.Name FROM ModelPairs, ApplicationModelPairs WHERE ApplicationModelPairs.PairIndex = "
    "ModelPairs.PairIndex AND ApplicationModelPairs.AppIndex = %d AND ModelPairs.EndTime IS NULL";

using TAVREL::SystemObjects::Lock;

void HdaTrace(int32_t kind, const char* text, int line)
{
    if (sev_trace_enabled())
        sev_trace(kind, 0, text, thisFileName, line);
}

// Logged whatever the masks say, then thrown.
[[noreturn]] void Fail(const std::string& text, int line)
{
    slog(sLogCtrl, SLOGALWAYS, thisFileName, line, "%s", text.c_str());
    throw DBAccessError(text);
}

// The digits at the start of text as a decimal number (0 when none).
int32_t LeadingNumber(const std::string& text)
{
    int32_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        if (value > 100000)
            break; // far past any version: stop before it could overflow
        // A digit is added only while the value is at most 100000, so the result stays below about
        // one million. With "12a" the loop adds 1 and 2 and stops at 'a', giving 12.
        value = value * 10 + (c - '0');
    }
    return value;
}

// The current pair's rowset: one bound column, Name as text of 256 bytes.
class CurrentPairRowset : public MappingAPI::RowsetAccessor {
public:
    // The message given to the accessor is used when no row can be found; the single column is
    // bound to Name.
    CurrentPairRowset() : RowsetAccessor("Could not locate a model pair") { Column(Name); }
    db::HRESULT Open(db::Session& session, const std::string& sql)
    {
        NoParam();
        return RowsetAccessor::Open(session, sql, nullptr, Log::Plain);
    }
    MappingAPI::ShortText Name;
};

} // namespace

std::string CheckMappingDBVersion(const std::string& versionText)
{
    // The first character is skipped and at most 99 characters after it are examined. For "x2.9"
    // the rest is "2.9", giving major 2 and minor 9, so kOldVersion is returned; "x3.0" passes
    // with an empty string. Text with no dot after the first character gives kNoVersion.
    const std::string rest = versionText.size() < 2 ? std::string() : versionText.substr(1, kVersionChars);
    const size_t stop = rest.find('.');
    if (stop == std::string::npos)
        return kNoVersion;
    const int32_t major = LeadingNumber(rest.substr(0, stop));
    const int32_t minor = LeadingNumber(rest.substr(stop + 1));
    if (major < 2 || (major == 2 && minor < 10))
        return kOldVersion;
    return {};
}

MappedHDAISServerImpl::MappedHDAISServerImpl(const std::string& appName, const std::string& dataSource,
                                             const std::string& userId, const std::string& password, bool browse,
                                             char propertySeparator, char instanceSeparator)
    : m_appName(appName), m_dataSource(dataSource), m_userId(userId), m_password(password),
      m_browseFlag(browse ? 1 : 0), m_instanceSeparator(instanceSeparator), m_propertySeparator(propertySeparator)
{
    SevMethodTrace trace("MappedHDAISServerImpl::MappedHDAISServerImpl", thisFileName);
    std::string pairName;
    {
        MappingAPI::MappingDB* db = GetSharedMappingDB();
        Lock dbLock(GetSharedMappingDBMutex());
        // The shared database is set up with this server's source and credentials while the shared
        // lock is held, before it is opened.
        ConfigureMappingDB(*db, dataSource, userId, password);

        HdaTrace(kTraceBeforeDB, "MappedHDAISServerImpl::MappedHDAISServerImpl - opening Mapping DB", __LINE__);
        const int opened = db->Open();
        HdaTrace(kTraceAfterDB, "MappedHDAISServerImpl::MappedHDAISServerImpl - Mapping DB opened", __LINE__);
        if (opened != 0)
            Fail("Could not connect to the Mapping Database", __LINE__);

        HdaTrace(kTraceBeforeDB, "MappedHDAISServerImpl::MappedHDAISServerImpl - checking DB version", __LINE__);
        const std::string versionError = CheckMappingDBVersion(db->GetVersion());
        if (!versionError.empty())
            Fail(versionError, __LINE__);

        HdaTrace(kTraceBeforeDB, "MappedHDAISServerImpl::MappedHDAISServerImpl - retrieving Application record",
                 __LINE__);
        MappingAPI::Application app;
        // A failed lookup gives a different message for an empty application name than for an
        // unknown one.
        if (db->GetApp(appName, app) != 0) {
            if (appName.empty())
                Fail("Application name undefined", __LINE__);
            Fail("Application name unknown: '" + appName + "'", __LINE__);
        }
        // GetCurrentModelPair reads m_appIndex, so the index must be stored before that call.
        m_appIndex = app.AppIndex;

        HdaTrace(kTraceBeforeDB, "MappedHDAISServerImpl::MappedHDAISServerImpl - retrieving Model Pair record",
                 __LINE__);
        pairName = GetCurrentModelPair();

        HdaTrace(kTraceBeforeDB, "MappedHDAISServerImpl::MappedHDAISServerImpl - closing Mapping Database",
                 __LINE__);
        db->Close();
    }
    // Create runs after the shared database lock has been released, with the name of the current
    // model pair.
    Create(pairName, dataSource, userId, password, browse, propertySeparator, instanceSeparator);
}

MappedHDAISServerImpl::~MappedHDAISServerImpl()
{
    SevMethodTrace trace("MappedHDAISServerImpl::~MappedHDAISServerImpl", thisFileName);
    // Sessions live on: they only stop telling this server of their end.
    // Unadvised outside the mutex: an unadvise waits for a delivery under
    // way, whose handler takes the mutex.
    std::vector<MappedHDAISSessionImpl*> sessions;
    {
        Lock lock(GetMutex());
        // Sessions that are only reserved have a null entry and are skipped.
        for (auto& entry : m_sessions) {
            if (entry.second != nullptr)
                sessions.push_back(entry.second);
        }
        m_sessions.clear();
    }
    for (MappedHDAISSessionImpl* session : sessions)
        session->Unadvise(this);
    Lock lock(GetMutex());
    m_tagsByID.clear();
    m_tagsByPath.clear();
}

std::string MappedHDAISServerImpl::GetCurrentModelPair()
{
    SevMethodTrace trace("MappedHDAISServerImpl::GetCurrentModelPair", thisFileName);
    MappingAPI::MappingDB* db = GetSharedMappingDB();
    Lock dbLock(GetSharedMappingDBMutex());
    db->Open();
    // The statement picks the application's model pairs whose EndTime is null; only the first row
    // is read.
    const std::string sql = MappingAPI::FillStatement(kCurrentPairSql, {std::to_string(m_appIndex)});
    CurrentPairRowset rowset;
    const db::HRESULT hr = rowset.Open(db->GetSession(), sql);
    // On failure the database is closed before the errors are logged and the exception is thrown.
    if (db::Failed(hr)) {
        db->Close();
        const std::string errors = GetOLEDBErrorText(hr);
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Could not open the Model Pairs Rowset, Errors = %s",
             errors.c_str());
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "SQL = %s", sql.c_str());
        throw DBAccessError("Could not open the ModelPairs Rowset");
    }
    bool found = false;
    try {
        found = rowset.MoveNext();
    } catch (const MappingAPI::DBError&) {
        found = false; // a failed move: no pair (the rowset is closed and the failure logged)
    }
    // Both the rowset and the database are closed before Fail throws.
    if (!found) {
        rowset.Close();
        db->Close();
        Fail("Could not locate a model pair", __LINE__);
    }
    // The name is copied out of the rowset before the rowset is closed.
    std::string name = rowset.Name.Text();
    rowset.Close();
    db->Close();
    return name;
}

std::shared_ptr<DataAccess::Session> MappedHDAISServerImpl::CreateSessionObject(const std::string&)
{
    // This server gives historical sessions only; both data-access session forms throw.
    throw Server::GeneralError("Data Access not supported");
}

std::shared_ptr<DataAccess::Session> MappedHDAISServerImpl::CreateSessionObject(const std::string&,
                                                                                const std::string&)
{
    throw Server::GeneralError("Data Access not supported");
}

std::shared_ptr<Session> MappedHDAISServerImpl::create_historical_data_access_session(const std::string& name)
{
    return MakeSession(name, nullptr);
}

std::shared_ptr<Session> MappedHDAISServerImpl::create_historical_data_access_session(const std::string& name,
                                                                                     const std::string& view)
{
    return MakeSession(name, &view);
}

std::shared_ptr<Session> MappedHDAISServerImpl::MakeSession(const std::string& name, const std::string* view)
{
    {
        Lock lock(GetMutex());
        // The name is reserved with a null entry, so a second call with the same name fails while
        // the first session is still being made.
        if (!m_sessions.emplace(name, nullptr).second)
            throw Server::DuplicateName("A Data Access session with this name already exists");
    }
    std::shared_ptr<MappedHDAISSessionImpl> session;
    try {
        session = view == nullptr ? do_create_historical_data_access_session(name)
                                  : do_create_historical_data_access_session(name, *view);
    } catch (...) {
        // The reservation is removed when making the session throws or gives no session, so the
        // name can be used again.
        ReleaseName(name);
        throw;
    }
    if (!session) {
        ReleaseName(name);
        return nullptr;
    }
    // HandleSessionCreated replaces the reservation with the session's own pointer.
    HandleSessionCreated(session);
    return session;
}

void MappedHDAISServerImpl::ReleaseName(const std::string& name)
{
    Lock lock(GetMutex());
    auto it = m_sessions.find(name);
    // Only a reservation is erased; an entry that already holds a session is left alone.
    if (it != m_sessions.end() && it->second == nullptr)
        m_sessions.erase(it);
}

void MappedHDAISServerImpl::HandleSessionCreated(const std::shared_ptr<MappedHDAISSessionImpl>& session)
{
    SevMethodTrace trace("MappedHDAISServerImpl::HandleSessionCreated", thisFileName);
    // The name is read before the server mutex: the session's mutex comes first.
    const std::string name = session->status().name;
    session->Advise(this);
    Lock lock(GetMutex());
    // The name comes from the session's status, so the stored entry is keyed by the session's own
    // name.
    m_sessions[name] = session.get();
}

void MappedHDAISServerImpl::HandleSessionDestroyed(SessionDestroyed& event)
{
    SevMethodTrace trace("MappedHDAISServerImpl::HandleSessionDestroyed", thisFileName);
    // Found by identity: the event may come from a session's destructor.
    Lock lock(GetMutex());
    // Only the first matching entry is removed; reservations are never matched.
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (it->second != nullptr && static_cast<Session*>(it->second) == event.session) {
            m_sessions.erase(it);
            return;
        }
    }
}

MappedHDAISServerImpl::NewTag MappedHDAISServerImpl::CreateHDATag(const ServerItemIdentification& id)
{
    NewTag made;
    Lock lock(GetMutex());
    // Type 0 keys the tag by identifier pair and type 1 by path; any other type is logged and both
    // fields are left empty.
    if (id.type == 0) {
        auto tag = std::make_unique<CMappedHDAISTag<ItemID>>(this, id.item);
        made.tag = tag.get();
        auto it = m_tagsByID.find(id.item);
        // When the key is already kept, the earlier tag stays in the table and the new one is
        // handed back in owned. made.tag then points to a tag that lookups by that key will not
        // find.
        if (it == m_tagsByID.end())
            m_tagsByID.emplace(id.item, std::move(tag));
        else
            made.owned = std::move(tag);
    } else if (id.type == 1) {
        auto tag = std::make_unique<CMappedHDAISTag<std::string>>(this, id.pathName);
        made.tag = tag.get();
        auto it = m_tagsByPath.find(id.pathName);
        if (it == m_tagsByPath.end())
            m_tagsByPath.emplace(id.pathName, std::move(tag));
        else
            made.owned = std::move(tag);
    } else {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Invalid Item ID Type (%d)", static_cast<int>(id.type));
    }
    return made;
}

// Both KeptTag forms read the tables without locking, so they are called only while the caller
// holds the server mutex.
CMappedHDAISTag<ItemID>* MappedHDAISServerImpl::KeptTag(const ItemID& id)
{
    auto it = m_tagsByID.find(id);
    return it == m_tagsByID.end() ? nullptr : it->second.get();
}

CMappedHDAISTag<std::string>* MappedHDAISServerImpl::KeptTag(const std::string& path)
{
    auto it = m_tagsByPath.find(path);
    return it == m_tagsByPath.end() ? nullptr : it->second.get();
}

CHDAISTag* MappedHDAISServerImpl::FindHDATag(const ServerItemIdentification& id)
{
    // The lookups by key take the server mutex; this dispatcher does not take it itself.
    if (id.type == 0)
        return FindHDATag(id.item);
    if (id.type == 1)
        return FindHDATag(id.pathName);
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Invalid Item ID Type (%d)", static_cast<int>(id.type));
    return nullptr;
}

CHDAISTag* MappedHDAISServerImpl::FindHDATag(const ItemID& id)
{
    Lock lock(GetMutex());
    return KeptTag(id);
}

CHDAISTag* MappedHDAISServerImpl::FindHDATag(const std::string& path)
{
    Lock lock(GetMutex());
    return KeptTag(path);
}

std::optional<HDABinding> MappedHDAISServerImpl::FindHDABinding(const ServerItemIdentification& id,
                                                                const ModelPairRecord* pair)
{
    if (id.type == 0)
        return FindHDABinding(id.item, pair);
    if (id.type == 1)
        return FindHDABinding(id.pathName, pair);
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Invalid Item ID Type (%d)", static_cast<int>(id.type));
    return std::nullopt;
}

namespace {

template <class Tag> std::optional<HDABinding> BindingOf(const Tag* tag, const ModelPairRecord* pair)
{
    const HDABinding* binding = tag != nullptr ? tag->FindBinding(pair) : nullptr;
    // The binding is copied out while the server mutex is held, so the caller can use the copy
    // after the lock is released.
    return binding != nullptr ? std::optional<HDABinding>(*binding) : std::nullopt;
}

} // namespace

std::optional<HDABinding> MappedHDAISServerImpl::FindHDABinding(const ItemID& id, const ModelPairRecord* pair)
{
    Lock lock(GetMutex());
    return BindingOf(KeptTag(id), pair);
}

std::optional<HDABinding> MappedHDAISServerImpl::FindHDABinding(const std::string& path, const ModelPairRecord* pair)
{
    Lock lock(GetMutex());
    return BindingOf(KeptTag(path), pair);
}

void MappedHDAISServerImpl::TellShutdown(MappedHDAISSessionImpl* session, const std::string& reason)
{
    // A session without a shutdown callback is passed over without any notice.
    if (ShutdownCallback* callback = session->shutdown_callback())
        callback->shutdown(reason);
}

void MappedHDAISServerImpl::ShutdownAllSessions(const std::string& reason)
{
    SevMethodTrace trace("MappedHDAISServerImpl::ShutdownAllSessions", thisFileName);
    Lock lock(GetMutex());
    // Callbacks are made while the server mutex is held; reserved names are skipped.
    for (const auto& entry : m_sessions)
        if (entry.second != nullptr)
            TellShutdown(entry.second, reason);
}

void MappedHDAISServerImpl::ShutdownSession(MappedHDAISSessionImpl* session, const std::string& reason)
{
    SevMethodTrace trace("MappedHDAISServerImpl::ShutdownSession", thisFileName);
    Lock lock(GetMutex());
    for (const auto& entry : m_sessions) {
        // Only a session that is registered in the table is told; any other pointer is ignored.
        if (entry.second != nullptr && entry.second == session) {
            TellShutdown(session, reason);
            return;
        }
    }
}

size_t MappedHDAISServerImpl::SessionCount()
{
    Lock lock(GetMutex());
    // The count includes names that are reserved but whose sessions have not been made yet.
    return m_sessions.size();
}

size_t MappedHDAISServerImpl::KeptTagCount()
{
    Lock lock(GetMutex());
    // Tags kept by identifier pair and tags kept by path are counted together.
    return m_tagsByID.size() + m_tagsByPath.size();
}

} // namespace HDA
} // namespace DAIS
