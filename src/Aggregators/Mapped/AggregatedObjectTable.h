// The records behind both aggregators' object managers: the shared servers by
// name (application or model pair), each held by one reference of the table,
// and the per-user server wrappers by client user. A wrapper's reference
// count is the number of handles given out; the table keeps the wrapper's
// memory (a shared pointer, so that the wrapper's children can reach it
// through weak pointers) but no reference of its own, and forgets the wrapper
// when its last handle is released. One recursive mutex guards both maps;
// servers are built under it. A server ends only with Clear (no wrapper
// left) or with the library's unload (EndAll).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/thread_annotations.h"
#include "runtime/slog.h"
#include "zebutil/SystemObjects.h"

namespace Aggregators {

// Server: a reference-counted server (its one reference belongs to the table
// once stored). Wrapper: has AddRef and DecrementRef.
template <class Server, class Wrapper>
class AggregatedObjectTable {
public:
    using MakeServer = std::function<Server*()>;
    using MakeWrapper = std::function<std::shared_ptr<Wrapper>(Server*)>;

    TAVREL::SystemObjects::Mutex& GetMutex() RETURN_CAPABILITY(m_mutex) { return m_mutex; }

    // The server stored under the name, or the one make builds (its
    // exception passes on, nothing stored).
    Server* GetServer(const std::string& name, const MakeServer& make)
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        auto it = m_servers.find(name);
        if (it != m_servers.end())
            return it->second;
        Server* server = make();
        m_servers.emplace(name, server);
        return server;
    }

    // The client user's wrapper with one more reference; a new one (count 1)
    // on the named server when the user has none.
    Wrapper* GetWrapper(const std::string& clientUser, const std::string& name, const MakeServer& makeServer,
                        const MakeWrapper& makeWrapper)
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        auto it = m_wrappers.find(clientUser);
        if (it != m_wrappers.end()) {
            it->second->AddRef();
            return it->second.get();
        }
        Server* server = GetServer(name, makeServer);
        std::shared_ptr<Wrapper> wrapper = makeWrapper(server);
        m_wrappers.emplace(clientUser, wrapper);
        return wrapper.get();
    }

    // One reference of a wrapper this table gave out; at the last one the
    // wrapper is forgotten and destroyed. The wrapper is found by its
    // address among the table's own, so a pointer the table does not hold is
    // never touched: false then.
    bool Release(const Wrapper* wrapper)
    {
        return ReleaseMatching([wrapper](const Wrapper* w) { return w == wrapper; });
    }

    // Releases the wrapper that matches, when the table holds one; false when none does.
    bool ReleaseMatching(const std::function<bool(const Wrapper*)>& matches)
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        for (auto it = m_wrappers.begin(); it != m_wrappers.end(); ++it) {
            if (!matches(it->second.get()))
                continue;
            if (it->second->DecrementRef() == 0) {
                std::shared_ptr<Wrapper> last = std::move(it->second);
                m_wrappers.erase(it);
            }
            return true;
        }
        return false;
    }

    // Refused while any wrapper lives: refusal is written at the always-on
    // level and thrown. Otherwise every server is released in key order.
    void Clear(const char* refusal, const char* file)
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        if (!m_wrappers.empty()) {
            slog(sLogCtrl, SLOGALWAYS, file, __LINE__, "%s", refusal);
            throw std::runtime_error(refusal);
        }
        for (auto& entry : m_servers)
            entry.second->Release();
        m_servers.clear();
    }

    // The library's unload: every wrapper is destroyed (with what its user
    // left open), then every server released, whatever callers still hold;
    // nothing of the table is used by them afterwards. The servers ended.
    size_t EndAll()
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        for (auto& entry : m_wrappers)
            while (entry.second->DecrementRef() > 0) {
                // the handles Java still holds go with the wrapper
            }
        m_wrappers.clear();
        const size_t ended = m_servers.size();
        for (auto& entry : m_servers)
            entry.second->Release();
        m_servers.clear();
        return ended;
    }

    size_t ServerCount()
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        return m_servers.size();
    }
    size_t WrapperCount()
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        return m_wrappers.size();
    }

private:
    TAVREL::SystemObjects::Mutex m_mutex{true};
    std::map<std::string, Server*> m_servers GUARDED_BY(m_mutex);
    std::map<std::string, std::shared_ptr<Wrapper>> m_wrappers GUARDED_BY(m_mutex);
};

} // namespace Aggregators
