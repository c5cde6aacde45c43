// Acknowledgements of one consumer channel folded into as few frames as
// possible: the tags handed out in an unbroken run from the last one
// acknowledged go as one multiple acknowledgement; a tag handed out ahead of
// one still held (a higher-priority message overtook it) goes alone, and the
// run later passes over it. Pure: tested without a broker.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace pyl::provider::amqp {

class AckFolder {
public:
    // The acknowledgements, as (tag, multiple), of the tags handed out since
    // the last call (any order; each tag once). A multiple acknowledgement
    // names a tag not acknowledged before and covers only tags handed out.
    std::vector<std::pair<uint64_t, bool>> Fold(std::vector<uint64_t> tags);

private:
    uint64_t floor_ = 0;       // every tag up to it is acknowledged
    std::set<uint64_t> above_; // acknowledged alone, above floor_
};

} // namespace pyl::provider::amqp
