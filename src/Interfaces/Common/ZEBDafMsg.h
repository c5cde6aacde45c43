// The model data request message record and its scoped owner.
#pragma once

#include <cstdint>
#include <memory>

// The record of one model data message. A message built for sending is one
// zeroed chk_calloc block of the whole record with its class set.
// The class bodies that follow the header belong to the model data message
// layer, which takes this record over together with dafFreeEncodedMsg.
struct DAF_MSG {
    char ver[1536];
    char src[1536];
    char dst[1536];
    int32_t tid;      // transaction id; 0 or negative: none
    int32_t msgClass; // 1 to 47
};

// Frees a message built for sending (never null): what it holds for its class,
// then the block itself through chk_free. A class outside 1 to 47 is logged
// (both release steps log their warning) and nothing inside it is freed.
void dafFreeEncodedMsg(DAF_MSG* msg);

namespace ZEB {

struct EncodedDafMsgFree {
    void operator()(DAF_MSG* msg) const { dafFreeEncodedMsg(msg); }
};

// Scoped owner of a model data request message: frees it through
// dafFreeEncodedMsg on every path out of the scope, unless it is empty.
using EncodedDafMsgOwner = std::unique_ptr<DAF_MSG, EncodedDafMsgFree>;

} // namespace ZEB
