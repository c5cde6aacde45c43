// The type and property homes of a real-time data client and the type
// iterator: answered from the client's schema snapshot without messages.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "Interfaces/HSDA/Client/HSDASchema.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"

namespace HSDAClient {

// Where the homes get the schema: the snapshot once loaded; throws
// NetworkError while the server is unreachable, DAIS::Server::GeneralError
// when the load failed.
class HSDASchemaSource {
public:
    virtual ~HSDASchemaSource() = default;
    virtual std::shared_ptr<const HSDASchema> WaitForSchema() = 0;
};

namespace Type {

// Iterates over the classes of one schema snapshot, which it keeps (a reload
// does not change what it walks); the historical client's type iterator too.
template <class Schema>
class ClassIterator final : public DAIS::Type::Iterator {
public:
    explicit ClassIterator(std::shared_ptr<const Schema> schema) : m_schema(std::move(schema)) {}
    // out gets up to count types from the position on; true while types
    // remain after them.
    bool next_n(uint32_t count, std::vector<DAIS::Type::Description>& out) override
    {
        out.clear();
        const auto& classes = m_schema->classes;
        if (m_position >= classes.size())
            return false;
        for (uint32_t n = 0; n < count && m_position < classes.size(); ++n, ++m_position)
            out.push_back(classes[m_position]); // the description part only
        return m_position < classes.size();
    }
    void reset() override { m_position = 0; }
    // A new iterator over the same snapshot, at the first class.
    std::shared_ptr<DAIS::Type::Iterator> clone() override { return std::make_shared<ClassIterator>(m_schema); }
    void destroy() override {}

private:
    std::shared_ptr<const Schema> m_schema;
    size_t m_position = 0;
};

using IteratorImpl = ClassIterator<HSDASchema>;

class HomeImpl final : public DAIS::Type::Home {
public:
    explicit HomeImpl(HSDASchemaSource* source) : m_source(source) {}
    std::shared_ptr<DAIS::Type::Description> find(const DAIS::ResourceID& id) override;
    std::shared_ptr<DAIS::Type::Iterator> find_by_schema(const DAIS::ResourceID& schema) override;

private:
    HSDASchemaSource* m_source; // not owned
};

} // namespace Type

namespace Property {

class HomeImpl final : public DAIS::Property::Home {
public:
    // session: the session whose node home find_by_node asks (not owned).
    explicit HomeImpl(HSDASchemaSource* source, DAIS::DataAccess::Session* session = nullptr)
        : m_source(source), m_session(session)
    {
    }
    std::shared_ptr<DAIS::Property::Description> find(const DAIS::ResourceID& id) override;
    std::shared_ptr<std::vector<DAIS::Property::Description>> find_each(const std::vector<DAIS::ResourceID>& ids) override;
    // The properties of the node's type: the node is found through the
    // session's node home (its failures pass); without a session
    // DAIS::Server::GeneralError "Node home not available".
    std::shared_ptr<std::vector<DAIS::Property::Description>> find_by_node(const DAIS::ResourceID& node) override;
    std::shared_ptr<std::vector<DAIS::Property::Description>> find_by_type(const DAIS::ResourceID& type) override;

private:
    HSDASchemaSource* m_source;           // not owned
    DAIS::DataAccess::Session* m_session; // not owned
};

} // namespace Property

} // namespace HSDAClient
