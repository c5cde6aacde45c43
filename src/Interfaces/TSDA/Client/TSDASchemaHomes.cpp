// The aggregate and item-attribute homes over the schema cache.
#include "Interfaces/TSDA/Client/TSDASchemaHomes.h"

#include "Interfaces/TSDA/Client/TSDAMethodTrace.h"

namespace TSDAClient {
namespace HDA {

namespace {
// The source name that each MethodTrace below is given.
const char* const thisFileName = "Interfaces/TSDA/Client/TSDASchemaHomes";
} // namespace

namespace Aggregate {

// WaitForSchema may throw NetworkError before any lookup. Holding schema keeps the snapshot alive
// while found points into it; the caller gets a copy, independent of later loads.
std::shared_ptr<DAIS::HDA::Aggregate::Description> HomeImpl::find(uint32_t aggregateId)
{
    MethodTrace trace("HomeImpl::find", thisFileName);
    const std::shared_ptr<const TSDASchema> schema = m_source->WaitForSchema();
    const DAIS::HDA::Aggregate::Description* found = schema->FindAggregate(aggregateId);
    if (found == nullptr)
        throw DAIS::HDA::Aggregate::Home::UnknownID("Unknown Aggregate ID");
    return std::make_shared<DAIS::HDA::Aggregate::Description>(*found);
}

// A copy of the whole catalogue; the snapshot is held only until the copy is made.
std::shared_ptr<std::vector<DAIS::HDA::Aggregate::Description>> HomeImpl::find_all()
{
    MethodTrace trace("HomeImpl::find_all", thisFileName);
    return std::make_shared<std::vector<DAIS::HDA::Aggregate::Description>>(m_source->WaitForSchema()->aggregates);
}

} // namespace Aggregate

namespace ItemAttribute {

// Same path as the aggregate find: wait for the snapshot, look up by id, copy the match or throw
// UnknownID.
std::shared_ptr<DAIS::HDA::ItemAttribute::Description> HomeImpl::find(uint32_t attributeId)
{
    MethodTrace trace("HomeImpl::find", thisFileName);
    const std::shared_ptr<const TSDASchema> schema = m_source->WaitForSchema();
    const DAIS::HDA::ItemAttribute::Description* found = schema->FindAttribute(attributeId);
    if (found == nullptr)
        throw DAIS::HDA::ItemAttribute::Home::UnknownID("Unknown Attribute ID");
    return std::make_shared<DAIS::HDA::ItemAttribute::Description>(*found);
}

// A copy of the whole attribute catalogue, in the order the snapshot holds it.
std::shared_ptr<std::vector<DAIS::HDA::ItemAttribute::Description>> HomeImpl::find_all()
{
    MethodTrace trace("HomeImpl::find_all", thisFileName);
    return std::make_shared<std::vector<DAIS::HDA::ItemAttribute::Description>>(m_source->WaitForSchema()->attributes);
}

} // namespace ItemAttribute

} // namespace HDA
} // namespace TSDAClient
