// The box behind a session handle: a heap object holding the session's shared
// pointer, registered as "SessionSP" (size 8). The register keeps the box and
// the box keeps the session; deleting the box (its record released) drops
// that reference, and the session goes when its last owner lets it go.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "bridge/HandleKinds.h"
#include "bridge/ObjectRegister.h"

namespace HOLTAR {

template <typename S>
using SessionBox = std::shared_ptr<S>;

// Boxes and registers session; returns the handle Java holds.
template <typename S>
int64_t RegisterSessionBox(std::shared_ptr<S> session, const char* file, uint32_t line)
{
    auto box = std::make_shared<SessionBox<S>>(std::move(session));
    if (!TheObjectRegister().addHandle(box.get(), Kind::Session, box, file, line))
        throw std::runtime_error("Session handle already registered");
    return HandleOf(box.get());
}

// The session a box holds, from what a call on its handle (or its claim) keeps.
template <typename S>
std::shared_ptr<S> SessionInBox(const std::shared_ptr<void>& keep)
{
    const auto box = std::static_pointer_cast<SessionBox<S>>(keep);
    if (!box || !*box)
        throw std::runtime_error(std::string("Invalid handle: ") + Kind::Session.name);
    return *box;
}

}  // namespace HOLTAR
