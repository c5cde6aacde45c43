// Folding a consumer channel's acknowledgements (see amqp_acks.h).
#include "platform/pyl/amqp_acks.h"

#include <algorithm>

namespace pyl::provider::amqp {

std::vector<std::pair<uint64_t, bool>> AckFolder::Fold(std::vector<uint64_t> tags)
{
    std::sort(tags.begin(), tags.end());
    std::vector<std::pair<uint64_t, bool>> acks;
    auto passAcknowledged = [&] {
        while (!above_.empty() && *above_.begin() == floor_ + 1) {
            above_.erase(above_.begin());
            ++floor_;
        }
    };
    uint64_t runEnd = 0;
    for (uint64_t tag : tags) {
        // Tags at or under floor_, or already in above_, are skipped, so a repeated tag produces
        // no second frame.
        if (tag <= floor_ || above_.count(tag) != 0)
            continue; // given twice: acknowledged already
        passAcknowledged();
        if (tag == floor_ + 1) {
            floor_ = tag;
            runEnd = tag;
        } else {
            acks.emplace_back(tag, false);
            above_.insert(tag);
        }
    }
    passAcknowledged();
    // The multiple acknowledgement names runEnd, not floor_, because floor_ may have passed over
    // tags already acknowledged alone. Example: floor_ 0 and tags {1,2,4} give (4,false),(2,true);
    // a later {3} moves floor_ to 3, absorbs 4, and gives only (3,true).
    if (runEnd != 0)
        acks.emplace_back(runEnd, true);
    return acks;
}

} // namespace pyl::provider::amqp
