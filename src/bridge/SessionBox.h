// The box behind a session handle: a heap object holding the session's shared
// pointer, registered as "SessionSP" (size 8). The register keeps the box and
// the box keeps the session; deleting the box (its record released) drops
// that reference, and the session goes when its last owner lets it go.
// Data-access and historical sessions share the kind; a box holds one of the
// two and the other stays empty, so a handle of the other family is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "bridge/HandleKinds.h"
#include "bridge/ObjectRegister.h"

namespace HOLTAR {

struct SessionBox {
    std::shared_ptr<DAIS::DataAccess::Session> dataAccess;
    std::shared_ptr<DAIS::HDA::Session> historical;

    std::shared_ptr<DAIS::DataAccess::Session>& Slot(const DAIS::DataAccess::Session*) { return dataAccess; }
    std::shared_ptr<DAIS::HDA::Session>& Slot(const DAIS::HDA::Session*) { return historical; }
};

// Boxes and registers session; returns the handle Java holds.
template <typename S>
int64_t RegisterSessionBox(std::shared_ptr<S> session, const char* file, uint32_t line)
{
    auto box = std::make_shared<SessionBox>();
    box->Slot(static_cast<const S*>(nullptr)) = std::move(session);
    const void* address = box.get();
    if (!TheObjectRegister().addHandle(address, Kind::Session, std::move(box), file, line))
        throw std::runtime_error("Session handle already registered");
    return HandleOf(address);
}

// The session of family S that a box holds, from what a call on its handle
// (or its claim) keeps; a box of the other family is an invalid handle.
template <typename S>
std::shared_ptr<S> SessionInBox(const std::shared_ptr<void>& keep)
{
    const auto box = std::static_pointer_cast<SessionBox>(keep);
    if (!box || !box->Slot(static_cast<const S*>(nullptr)))
        throw std::runtime_error(std::string("Invalid handle: ") + Kind::Session.name);
    return box->Slot(static_cast<const S*>(nullptr));
}

}  // namespace HOLTAR
