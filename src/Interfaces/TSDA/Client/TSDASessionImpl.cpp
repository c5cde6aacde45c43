// The historical data-access session: its item registry and lazy homes.
#include "Interfaces/TSDA/Client/TSDASessionImpl.h"

#include <cinttypes>
#include <cstdio>

#include "Interfaces/TSDA/Client/TSDAIOHomes.h"
#include "Interfaces/TSDA/Client/TSDABrowser.h"
#include "Interfaces/TSDA/Client/TSDASessionTrace.h"

namespace TSDAClient {
namespace HDA {

using TAVREL::SystemObjects::Lock;

namespace {

// The browser's way to the client object, which it keeps alive. Property
// names are copied out of the current schema snapshot while it is held.
class ClientBrowseLink final : public Browse::Server {
public:
    // The hold adds a reference on the client object, so the object stays alive while any browser
    // keeps this link, even after DestroyTSDAObject has dropped the creator's reference.
    explicit ClientBrowseLink(TSDAServerImpl& server) : m_server(server) {}

    std::unique_ptr<HSDAResp> SendBrowseRequest(HSDAReq& request) override
    {
        return m_server.Get().SendBrowseRequest(request);
    }
    void WaitForSchema() override { (void)m_server.Get().WaitForSchema(); }
    bool FindPropertyName(const DAIS::ResourceID& id, std::string& name) override
    {
        // Holding the snapshot's shared pointer keeps the property description alive until its
        // name has been copied. WaitForSchema throws while the server is unreachable or after a
        // failed load, so that error reaches the browser rather than a false result.
        const std::shared_ptr<const TSDASchema> schema = m_server.Get().WaitForSchema();
        const DAIS::Property::Description* property = schema ? schema->FindPropertyByID(id) : nullptr;
        if (property == nullptr)
            return false;
        name = property->name;
        return true;
    }
    TSDASchemaSource& SchemaSource() override { return m_server.Get(); }

private:
    TSDAServerHold m_server;
};

// Handles of every session come from here: a handle names one item of one
// session for ever.
std::atomic<int64_t> g_nextHandle{1};

// The handles are cast to unsigned, so a negative value wraps: -1 becomes 0xFFFFFFFFFFFFFFFF in
// the error.
DAIS::ItemError ItemError(int16_t err, int64_t clientHandle, int64_t serverHandle, const char* reason)
{
    DAIS::ItemError error;
    error.err = err;
    error.client_handle = static_cast<uint64_t>(clientHandle);
    error.server_handle = static_cast<uint64_t>(serverHandle);
    error.reason = reason;
    return error;
}

// Only a's type chooses how the two are compared, so callers must check that both types are equal
// first, as CheckEntry does.
bool SameItem(const DAIS::ServerItemIdentification& a, const DAIS::ServerItemIdentification& b)
{
    if (a.type == 0)
        return GDA::DAFIdentifiers::Equals(a.item.resource, b.item.resource) &&
               GDA::DAFIdentifiers::Equals(a.item.property, b.item.property);
    return a.pathName == b.pathName;
}

} // namespace

std::optional<DAIS::ItemError> CheckEntry(const TSDAItem* record, const DAIS::HDA::ValidateEntry& entry)
{
    // The record is found by the entry's whole 64-bit handle, so a handle
    // that differs in any bit is unrecognised rather than inconsistent.
    if (record == nullptr)
        return ItemError(9, entry.client_handle, entry.server_handle, "Unrecognized Server Handle");
    // A wrong client handle gets the same code, 9, as an unknown server handle; only a mismatched
    // identification gets code 2.
    if (record->client_handle != entry.client_handle)
        return ItemError(9, entry.client_handle, entry.server_handle, "Client Handles inconsistent");
    if (record->server_id.type != entry.server_id.type || !SameItem(record->server_id, entry.server_id))
        return ItemError(2, entry.client_handle, entry.server_handle, "Item IDs do not match");
    return std::nullopt;
}

// m_server takes a reference on the client object for as long as the session lives.
TSDASessionImpl::TSDASessionImpl(const std::string& name, TSDAServerImpl& server) : m_server(server)
{
    SessionTrace trace("TSDASessionImpl::TSDASessionImpl");
    Lock lock(m_mutex);
    m_status = DAIS::NewSessionStatus(name);
}

TSDASessionImpl::~TSDASessionImpl()
{
    SessionTrace trace("TSDASessionImpl::~TSDASessionImpl");
    // destroy runs first, so the shutdown callback is told while the homes still exist. The
    // published pointers are cleared before the homes they point to are freed.
    destroy();
    Lock lock(m_mutex);
    m_valueHomePtr.store(nullptr);
    m_attributeHomePtr.store(nullptr);
    m_valueHome.reset();
    m_attributeHome.reset();
    m_shutdownCallback.store(nullptr);
}

size_t TSDASessionImpl::ItemCount()
{
    Lock lock(m_mutex);
    return m_items.size();
}

DAIS::SessionStatus TSDASessionImpl::status()
{
    Lock lock(m_mutex);
    // The stamp is written into the stored status, so m_status keeps the time of the last call.
    m_status.current_time = DAIS::NowInWholeSeconds();
    return m_status;
}

void TSDASessionImpl::destroy()
{
    SessionTrace trace("TSDASessionImpl::destroy");
    {
        Lock lock(m_mutex);
        // The flag makes destroy run once, so the destructor's call after an explicit destroy
        // neither clears the registry again nor tells the callback a second time.
        if (m_destroyed)
            return;
        m_destroyed = true;
        m_items.clear();
    }
    // Told without the session mutex: the callback may call the session.
    if (DAIS::ShutdownCallback* callback = m_shutdownCallback.load())
        callback->shutdown("Session destroyed via destroy() method");
}

// Lazy homes: made once under the mutex; the published pointer lets later
// calls return a completely built home without it.
DAIS::HDA::ValueIO::Home* TSDASessionImpl::item_value_home()
{
    // This acquire load pairs with the release store below. A non-null pointer therefore always
    // points at a fully built home, and the check is repeated under the mutex so only one home is
    // ever made.
    if (DAIS::HDA::ValueIO::Home* home = m_valueHomePtr.load(std::memory_order_acquire))
        return home;
    Lock lock(m_mutex);
    if (!m_valueHome) {
        m_valueHome = std::make_unique<ValueIO::HomeImpl>(this);
        m_valueHomePtr.store(m_valueHome.get(), std::memory_order_release);
    }
    return m_valueHome.get();
}

DAIS::HDA::ItemAttributeIO::Home* TSDASessionImpl::item_attribute_home()
{
    if (DAIS::HDA::ItemAttributeIO::Home* home = m_attributeHomePtr.load(std::memory_order_acquire))
        return home;
    Lock lock(m_mutex);
    if (!m_attributeHome) {
        m_attributeHome = std::make_unique<ItemAttributeIO::HomeImpl>(this);
        m_attributeHomePtr.store(m_attributeHome.get(), std::memory_order_release);
    }
    return m_attributeHome.get();
}

std::shared_ptr<DAIS::HDA::Browse::Home> TSDASessionImpl::create_browser(const DateTime& time)
{
    // Each browser gets its own link, and with it its own reference on the client object.
    return std::make_shared<Browse::HomeImpl>(time, std::make_shared<ClientBrowseLink>(m_server.Get()));
}

std::shared_ptr<std::vector<DAIS::ItemError>>
TSDASessionImpl::ValidateItems(const DAIS::HDA::SetUps& setups, std::vector<const DAIS::HDA::SetUp*>& valid)
{
    SessionTrace trace("TSDASessionImpl::ValidateItems");
    // valid holds pointers into setups, so they must not outlive the caller's set-ups.
    for (const DAIS::HDA::SetUp& setup : setups)
        valid.push_back(&setup);
    return std::make_shared<std::vector<DAIS::ItemError>>();
}

std::shared_ptr<DAIS::HDA::Descriptions> TSDASessionImpl::create(const DAIS::HDA::SetUps& setups,
                                                                 std::vector<DAIS::ItemError>& errors)
{
    SessionTrace trace("TSDASessionImpl::create");
    std::vector<const DAIS::HDA::SetUp*> valid;
    const auto refused = ValidateItems(setups, valid);
    errors = *refused;
    auto out = std::make_shared<DAIS::HDA::Descriptions>();
    out->reserve(valid.size());
    Lock lock(m_mutex);
    for (const DAIS::HDA::SetUp* setup : valid) {
        // The counter starts at 1 and only grows: handles 1, 2, 3 and so on. They never collide
        // within or across sessions, and never equal 0, which TextToHandle returns on failure.
        const int64_t handle = g_nextHandle.fetch_add(1);
        m_items.emplace(handle, TSDAItem{setup->server_id, setup->client_handle});
        out->push_back({handle, setup->client_handle});
    }
    return out;
}

void TSDASessionImpl::remove(const std::vector<int64_t>& serverHandles, std::vector<DAIS::ItemError>& errors)
{
    SessionTrace trace("TSDASessionImpl::remove");
    // No client handle is known for an unregistered server handle, so the error carries 0. A
    // handle listed twice is erased the first time, and the second time it gets an error.
    errors.clear();
    Lock lock(m_mutex);
    for (int64_t handle : serverHandles)
        if (m_items.erase(handle) == 0)
            errors.push_back(ItemError(9, 0, handle, "Invalid Server Handle"));
}

std::shared_ptr<std::vector<DAIS::ItemError>>
TSDASessionImpl::validate(const std::vector<DAIS::HDA::ValidateEntry>& entries)
{
    SessionTrace trace("TSDASessionImpl::validate");
    auto out = std::make_shared<std::vector<DAIS::ItemError>>();
    Lock lock(m_mutex);
    for (const DAIS::HDA::ValidateEntry& entry : entries) {
        const auto found = m_items.find(entry.server_handle);
        // A handle not in the registry is passed as null, which CheckEntry reports as
        // unrecognised.
        if (auto error = CheckEntry(found == m_items.end() ? nullptr : &found->second, entry))
            out->push_back(std::move(*error));
    }
    return out;
}

std::optional<TSDAItem> TSDASessionImpl::FindTSDAItem(int64_t handle)
{
    SessionTrace trace("TSDASessionImpl::FindTSDAItem");
    Lock lock(m_mutex);
    const auto found = m_items.find(handle);
    if (found == m_items.end())
        return std::nullopt;
    // A copy is returned, so the caller may use it after a concurrent remove.
    return found->second;
}

std::string TSDASessionImpl::HandleToText(int64_t handle)
{
    char text[17];
    // The 17 bytes hold 16 digits and the terminator. For example, handle 255 becomes
    // "00000000000000FF".
    std::snprintf(text, sizeof text, "%016" PRIX64, static_cast<uint64_t>(handle));
    return text;
}

int64_t TSDASessionImpl::TextToHandle(const std::string& text)
{
    // More than 16 digits could not fit in 64 bits. Leading zeros are accepted, so "FF" and
    // "00000000000000FF" both give 255.
    if (text.empty() || text.size() > 16)
        return 0;
    uint64_t value = 0;
    for (char c : text) {
        uint64_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint64_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint64_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint64_t>(c - 'a' + 10);
        else
            return 0;
        // Each digit shifts the value by four bits, so 16 digits fill all 64 bits.
        // "FFFFFFFFFFFFFFFF" casts to -1, which no counter handle ever reaches.
        value = value << 4 | digit;
    }
    return static_cast<int64_t>(value);
}

} // namespace HDA
} // namespace TSDAClient
