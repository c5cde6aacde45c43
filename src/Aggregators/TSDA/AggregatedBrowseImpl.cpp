/*
 * Gives an aggregated session's browser catalogue homes that answer from fixed in-process tables,
 * not from a remote server; each request builds a new home.
 */
#include "Aggregators/TSDA/AggregatedBrowseImpl.h"

#include "Aggregators/TSDA/AggregatedCatalogues.h"

namespace TSDAClient {
namespace HDA {
namespace Browse {

std::unique_ptr<DAIS::HDA::Aggregate::Home> AggregatedBrowseImpl::do_aggregate_home()
{
    return std::make_unique<AggregatedAggregateHomeImpl>();
}

std::unique_ptr<DAIS::HDA::ItemAttribute::Home> AggregatedBrowseImpl::do_item_attribute_home()
{
    return std::make_unique<AggregatedItemAttributeHomeImpl>();
}

} // namespace Browse
} // namespace HDA
} // namespace TSDAClient
