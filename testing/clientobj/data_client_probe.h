// Helpers of the data client objects' tests: a guard that gives an object
// back whatever way the test ends, what the creation observer saw while the
// factory still held the object, and a probe of the object's reachability at
// each connection event, the text of the error a call throws, and a small
// schema snapshot with the names of a list.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "test_client.h"

namespace holtar_test {

// Drops the object whatever way the test ends.
template <class Object, void (*Destroy)(Object*&)>
class ObjectGuard {
public:
    explicit ObjectGuard(Object*& object) : m_object(object) {}
    ~ObjectGuard() { Destroy(m_object); }
    ObjectGuard(const ObjectGuard&) = delete;
    ObjectGuard& operator=(const ObjectGuard&) = delete;

private:
    Object*& m_object;
};

// What the creation observer saw, while the factory still held the object.
struct CreationSeen {
    std::atomic<bool> called{false};
    std::atomic<bool> mutexFree{true};
    std::atomic<int16_t> state{-1};
};

// The creation observer of one client class, and what it saw.
template <class Impl>
struct CreationWatch {
    static inline CreationSeen seen;
    static void Observe(Impl& object)
    {
        seen.called = true;
        seen.state = object.GetConnState();
    }
};

// Notes the object's reachability as each connection event finds it; the
// object's own handlers were advised first and have run by then.
template <class Impl>
class ReachabilityProbe : public ZEB::ClientConnErrorHandler, public ZEB::ClientConnRestoreHandler {
public:
    explicit ReachabilityProbe(Impl& object) : m_object(object) {}
    void HandleEvent(ZEB::ClientConnError&) override { Note("error", m_object.IsUnreachable()); }
    void HandleEvent(ZEB::ClientConnRestore&) override { Note("restore", m_object.IsUnreachable()); }
    std::vector<std::pair<std::string, bool>> Seen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    CallLog log;

private:
    void Note(const std::string& what, bool unreachable)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.emplace_back(what, unreachable);
        }
        log.Add(what);
    }
    Impl& m_object;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, bool>> m_seen;
};

// The text of the Error the call throws; "other error: <text>" for another
// exception, "no error" when it throws none.
template <class Error, class Call>
std::string ErrorText(Call call)
{
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other error: ") + e.what();
    }
    return "no error";
}

// Classes C1..C3 of schema id(100), class c with properties "Cc.p1".."Cc.pc"
// of ids c*10+p, each finished by finish; C3's first property has C2's
// first id (the first one is found). schemaId and properties name the
// schema's id and a class's property list.
template <class Schema, class SchemaIdField, class PropertiesField, class MakeId, class Finish>
std::shared_ptr<const Schema> ThreeClasses(SchemaIdField schemaId, PropertiesField properties, MakeId id,
                                           Finish finish)
{
    using Class = typename decltype(Schema::classes)::value_type;
    auto s = std::make_shared<Schema>();
    (*s).*schemaId = id(100);
    for (uint32_t c = 1; c <= 3; ++c) {
        Class cls;
        cls.resource_id = id(c);
        cls.schema_id = (*s).*schemaId;
        cls.name = "C" + std::to_string(c);
        for (uint32_t p = 1; p <= c; ++p) {
            typename std::remove_reference_t<decltype(cls.*properties)>::value_type d;
            d.resource_id = id(c * 10 + p);
            d.name = cls.name + ".p" + std::to_string(p);
            finish(d);
            (cls.*properties).push_back(d);
        }
        s->classes.push_back(cls);
    }
    (s->classes[2].*properties)[0].resource_id = id(21);
    return s;
}

// The names of a list's entries, in order.
template <class List>
std::vector<std::string> Names(const List& list)
{
    std::vector<std::string> out;
    for (const auto& d : list)
        out.push_back(d.name);
    return out;
}

} // namespace holtar_test
