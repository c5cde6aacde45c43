// The historical browser of an aggregated session: the mapped browser whose
// aggregate and item-attribute catalogues are the library's fixed tables.
#pragma once

#include <memory>

#include "Aggregators/TSDA/HDABrowseImpl.h"

namespace TSDAClient {
namespace HDA {
namespace Browse {

class AggregatedBrowseImpl final : public DAIS::HDA::Browse::BrowseImpl {
public:
    using BrowseImpl::BrowseImpl;

protected:
    std::unique_ptr<DAIS::HDA::Aggregate::Home> do_aggregate_home() override;
    std::unique_ptr<DAIS::HDA::ItemAttribute::Home> do_item_attribute_home() override;
};

} // namespace Browse
} // namespace HDA
} // namespace TSDAClient
