/*
 * Implements the historical session: its status record, its one-time end announcement, its lazily
 * made homes and the registry of items that clients register. create asks the server for one tag
 * per set-up, attaches the item's mapped tag, and uses the tag's address as the server handle that
 * keys the registry; remove and the lookups go through that registry. Each home is made once under
 * the session mutex by a subclass factory and is then read through an atomic without locking. Both
 * destroy and the destructor go through Announce, whose flag lets SessionDestroyed fire only once.
 */
#include "Aggregators/TSDA/MappedHDAISSessionImpl.h"

#include <utility>

#include "Aggregators/Mapped/MappedTag.h"
#include "Aggregators/TSDA/MappedHDAISServerImpl.h"
#include "runtime/sev_method_trace.h"

namespace DAIS {
namespace HDA {

namespace {

const char thisFileName[] = "MappedHDAISSessionImpl";

using TAVREL::SystemObjects::Lock;

} // namespace

MappedHDAISSessionImpl::MappedHDAISSessionImpl(const std::string& name, MappedHDAISServerImpl* server)
    : MappedHDAISSessionImpl(name, std::string(), server)
{
}

MappedHDAISSessionImpl::MappedHDAISSessionImpl(const std::string& name, const std::string& view,
                                               MappedHDAISServerImpl* server)
    : m_server(server), m_viewName(view)
{
    // m_status is guarded by the session mutex, so even the constructor fills it under the lock.
    Lock lock(m_mutex);
    m_status = NewSessionStatus(name);
}

MappedHDAISSessionImpl::~MappedHDAISSessionImpl()
{
    {
        Lock lock(m_mutex);
        // The published pointers are cleared before the owned homes are freed, so the lock-free
        // path of the home getters does not return a freed home.
        m_valueHomePtr.store(nullptr);
        m_attributeHomePtr.store(nullptr);
        m_valueHome.reset();
        m_attributeHome.reset();
    }
    m_shutdownCallback.store(nullptr);
    m_callback.store(nullptr);
    // A session never destroyed still announces its end (no callback is left to tell).
    Announce(false);
    Lock lock(m_mutex);
    // Clearing the registry frees the tags this session owns; tags kept by the server stay there.
    m_registry.clear();
}

SessionStatus MappedHDAISSessionImpl::status()
{
    Lock lock(m_mutex);
    // Only the time is refreshed on each call; the rest of the record is the one made at
    // construction.
    m_status.current_time = NowInWholeSeconds();
    return m_status;
}

void MappedHDAISSessionImpl::destroy()
{
    Announce(true);
}

void MappedHDAISSessionImpl::Announce(bool tellCallback)
{
    SevMethodTrace trace("MappedHDAISSessionImpl::destroy", thisFileName);
    // exchange returns the earlier value, so every call after the first returns here.
    if (m_destroyed.exchange(true))
        return;
    // The destructor passes false, so only an explicit destroy reaches the shutdown callback.
    ShutdownCallback* callback = tellCallback ? m_shutdownCallback.load() : nullptr;
    if (callback != nullptr)
        callback->shutdown("Session destroyed via destroy() method");
    FireSessionDestroy();
}

void MappedHDAISSessionImpl::FireSessionDestroy()
{
    SessionDestroyed event;
    event.session = this;
    Fire(event);
}

// ---------------------------------------------------------------------------
// Homes

ValueIO::Home* MappedHDAISSessionImpl::item_value_home()
{
    // This is the fast path: once a home is published, no lock is taken.
    if (ValueIO::Home* home = m_valueHomePtr.load())
        return home;
    Lock lock(m_mutex);
    // The check is repeated under the lock because another thread may have made the home between
    // the load and the lock.
    if (m_valueHome == nullptr) {
        m_valueHome = do_item_value_home(m_server);
        m_valueHomePtr.store(m_valueHome.get());
    }
    return m_valueHome.get();
}

ItemAttributeIO::Home* MappedHDAISSessionImpl::item_attribute_home()
{
    if (ItemAttributeIO::Home* home = m_attributeHomePtr.load())
        return home;
    Lock lock(m_mutex);
    if (m_attributeHome == nullptr) {
        m_attributeHome = do_item_attribute_home(m_server);
        m_attributeHomePtr.store(m_attributeHome.get());
    }
    return m_attributeHome.get();
}

void* MappedHDAISSessionImpl::modified_item_value_home()
{
    if (void* home = m_modifiedHome.load())
        return home;
    Lock lock(m_mutex);
    if (m_modifiedHome.load() == nullptr)
        m_modifiedHome.store(do_modified_item_value_home(m_server));
    return m_modifiedHome.load();
}

void* MappedHDAISSessionImpl::annotation_home()
{
    if (void* home = m_annotationHome.load())
        return home;
    Lock lock(m_mutex);
    if (m_annotationHome.load() == nullptr)
        m_annotationHome.store(do_annotation_home(m_server));
    return m_annotationHome.load();
}

// ---------------------------------------------------------------------------
// Item registration

std::shared_ptr<Descriptions> MappedHDAISSessionImpl::create(const SetUps& setups, std::vector<ItemError>& errors)
{
    SevMethodTrace trace("MappedHDAISSessionImpl::create", thisFileName);
    errors.clear();
    auto result = std::make_shared<Descriptions>();
    result->reserve(setups.size());
    // The lock is held for the whole batch, so a concurrent remove cannot run between the
    // registrations.
    Lock lock(m_mutex);
    for (const SetUp& setup : setups) {
        MappedHDAISServerImpl::NewTag made = m_server->CreateHDATag(setup.server_id);
        if (made.tag == nullptr) {
            // An identification of neither kind has no tag to register.
            ItemError error;
            error.err = 2;
            error.client_handle = static_cast<uint64_t>(setup.client_handle);
            error.reason = "Unknown Item ID";
            errors.push_back(error);
            continue;
        }
        // The cast yields null when the server finds no tag or a tag that is not a CMappedTag; the
        // item is still registered.
        made.tag->SetMappedTag(dynamic_cast<CMappedTag*>(m_server->FindTag(setup.server_id)));
        // The handle is the tag's address, e.g. a tag at 0x1000 gets handle 4096. Distinct live
        // tags therefore give distinct handles.
        const auto handle = static_cast<int64_t>(reinterpret_cast<intptr_t>(made.tag));
        Description description;
        description.server_handle = handle;
        description.client_handle = setup.client_handle;
        result->push_back(description);
        Registered& entry = m_registry[handle];
        entry.setup = setup;
        entry.tag = made.tag;
        // The registry entry takes over a tag the server did not keep, so that tag lives exactly
        // as long as its registration.
        entry.owned = std::move(made.owned);
    }
    return result;
}

void MappedHDAISSessionImpl::remove(const std::vector<int64_t>& serverHandles, std::vector<ItemError>& errors)
{
    SevMethodTrace trace("MappedHDAISSessionImpl::remove", thisFileName);
    errors.clear();
    Lock lock(m_mutex);
    for (int64_t handle : serverHandles) {
        auto it = m_registry.find(handle);
        if (it != m_registry.end()) {
            // Erasing the entry frees an owned tag; the errors list holds only the unknown
            // handles.
            m_registry.erase(it);
            continue;
        }
        ItemError error;
        error.err = 9;
        error.server_handle = static_cast<uint64_t>(handle);
        error.reason = "Invalid Server Handle";
        errors.push_back(error);
    }
}

std::shared_ptr<std::vector<ItemError>> MappedHDAISSessionImpl::validate(const std::vector<ValidateEntry>&)
{
    return std::make_shared<std::vector<ItemError>>();
}

int64_t MappedHDAISSessionImpl::FindClientHandle(int64_t serverHandle)
{
    Lock lock(m_mutex);
    auto it = m_registry.find(serverHandle);
    // A registered client handle of 0 cannot be told apart from a missing one.
    return it == m_registry.end() ? 0 : it->second.setup.client_handle;
}

CHDAISTag* MappedHDAISSessionImpl::FindHDATag(int64_t serverHandle)
{
    Lock lock(m_mutex);
    auto it = m_registry.find(serverHandle);
    return it == m_registry.end() ? nullptr : it->second.tag;
}

size_t MappedHDAISSessionImpl::RegisteredCount()
{
    Lock lock(m_mutex);
    return m_registry.size();
}

} // namespace HDA
} // namespace DAIS
