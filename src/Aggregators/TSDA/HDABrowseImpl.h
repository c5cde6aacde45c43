// The historical browser over a mapped name space: nodes, items, properties
// and types answered by the mapped server's data-access browse homes (items
// and their iterators in historical form), the aggregate and item-attribute
// catalogues by the homes a subclass makes. Each of the six homes is made at
// most once, on first use, and owned by the browser; the plain pointers the
// getters return are valid while the browser lives.
//
// Threads: any thread may use a browser. A home is made under the browser's
// mutex and published through an atomic pointer, so a getter returns a made
// home without the lock.
#pragma once

#include <atomic>
#include <memory>

#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "zebutil/SystemObjects.h"

namespace DAIS {

class MappedServerImpl;

namespace HDA {

class MappedHDAISSessionImpl;

namespace Browse {

class BrowseImpl : public Home {
public:
    // info: the session information the browser was asked for, returned by
    // session_info. The homes are built over the mapped name space of the
    // session's server, which outlives the session.
    BrowseImpl(const DateTime& info, MappedHDAISSessionImpl& session);
    ~BrowseImpl() override;
    BrowseImpl(const BrowseImpl&) = delete;
    BrowseImpl& operator=(const BrowseImpl&) = delete;

    Node::Home* node_home() override;
    Item::Home* item_home() override;
    DAIS::Property::Home* property_home() override;
    DAIS::Type::Home* type_home() override;
    Aggregate::Home* aggregate_home() override;
    ItemAttribute::Home* item_attribute_home() override;
    DateTime session_info() override { return m_info; }

protected:
    // The catalogue homes, made once each by the subclass.
    virtual std::unique_ptr<Aggregate::Home> do_aggregate_home() = 0;
    virtual std::unique_ptr<ItemAttribute::Home> do_item_attribute_home() = 0;

private:
    // One home: made at most once, under the browser's mutex, and published
    // through the atomic pointer (read without the lock once set).
    template <class H> class LazyHome {
    public:
        template <class Make> H* Get(TAVREL::SystemObjects::Mutex& mutex, Make make)
        {
            if (H* made = m_made.load(std::memory_order_acquire))
                return made;
            TAVREL::SystemObjects::Lock lock(mutex);
            if (m_owner == nullptr) {
                m_owner = make();
                m_made.store(m_owner.get(), std::memory_order_release);
            }
            return m_owner.get();
        }
        // Only when no other thread can use the browser any more.
        void Reset()
        {
            m_made.store(nullptr);
            m_owner.reset();
        }

    private:
        std::unique_ptr<H> m_owner; // written only in Get, under the mutex
        std::atomic<H*> m_made{nullptr};
    };

    const DateTime m_info;
    MappedServerImpl* const m_server; // not owned
    TAVREL::SystemObjects::Mutex m_mutex{true};
    LazyHome<Node::Home> m_node;
    LazyHome<Item::Home> m_item;
    LazyHome<DAIS::Property::Home> m_property;
    LazyHome<DAIS::Type::Home> m_type;
    LazyHome<Aggregate::Home> m_aggregate;
    LazyHome<ItemAttribute::Home> m_attribute;
};

} // namespace Browse
} // namespace HDA
} // namespace DAIS
