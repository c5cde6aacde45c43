// The aggregate and item-attribute catalogues of the aggregated historical
// browser: the standard sets with their standard ids, held in the library
// instead of asked of the remote servers. Both homes are stateless and
// read-only, so any thread may call them at once; every call builds new
// records that the caller owns.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"

namespace TSDAClient {
namespace HDA {
namespace Browse {

class AggregatedAggregateHomeImpl final : public DAIS::HDA::Aggregate::Home {
public:
    // Ids 1 to 24; any other id: UnknownID "Unknown Aggregate ID".
    std::shared_ptr<DAIS::HDA::Aggregate::Description> find(uint32_t aggregateId) override;
    // The 24 aggregates in id order.
    std::shared_ptr<std::vector<DAIS::HDA::Aggregate::Description>> find_all() override;
};

class AggregatedItemAttributeHomeImpl final : public DAIS::HDA::ItemAttribute::Home {
public:
    // Ids 1 to 19; any other id: UnknownID "Unknown Attribute ID".
    std::shared_ptr<DAIS::HDA::ItemAttribute::Description> find(uint32_t attributeId) override;
    // The 19 item attributes in id order.
    std::shared_ptr<std::vector<DAIS::HDA::ItemAttribute::Description>> find_all() override;
};

} // namespace Browse
} // namespace HDA
} // namespace TSDAClient
