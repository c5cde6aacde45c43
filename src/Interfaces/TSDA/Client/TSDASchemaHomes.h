// The aggregate and item-attribute homes of a historical browser: copies of
// the catalogues the server announced, read from the schema cache; nothing
// is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "Interfaces/TSDA/Client/TSDASchema.h"

namespace TSDAClient {
namespace HDA {

namespace Aggregate {

class HomeImpl final : public DAIS::HDA::Aggregate::Home {
public:
    explicit HomeImpl(TSDASchemaSource* source) : m_source(source) {}
    // UnknownID "Unknown Aggregate ID".
    std::shared_ptr<DAIS::HDA::Aggregate::Description> find(uint32_t aggregateId) override;
    // Every aggregate in the server's order.
    std::shared_ptr<std::vector<DAIS::HDA::Aggregate::Description>> find_all() override;

private:
    TSDASchemaSource* m_source; // not owned
};

} // namespace Aggregate

namespace ItemAttribute {

class HomeImpl final : public DAIS::HDA::ItemAttribute::Home {
public:
    explicit HomeImpl(TSDASchemaSource* source) : m_source(source) {}
    // UnknownID "Unknown Attribute ID".
    std::shared_ptr<DAIS::HDA::ItemAttribute::Description> find(uint32_t attributeId) override;
    // Every item attribute in the server's order.
    std::shared_ptr<std::vector<DAIS::HDA::ItemAttribute::Description>> find_all() override;

private:
    TSDASchemaSource* m_source; // not owned
};

} // namespace ItemAttribute

} // namespace HDA
} // namespace TSDAClient
