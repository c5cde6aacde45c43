// The box behind a group-manager handle: a heap object holding the group
// manager's shared pointer, registered as "ManagerSP" (size 8). The register
// keeps the box and the box keeps the manager; deleting the box (its record
// released) drops that reference. The box also serialises the changes of the
// group's callback object, so that of two concurrent replacements neither
// loses track of the one it replaced.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "bridge/HandleKinds.h"
#include "bridge/ObjectRegister.h"
#include "zebutil/SystemObjects.h"

namespace HOLTAR {

struct ManagerBox {
    explicit ManagerBox(std::shared_ptr<DAIS::DataAccess::Group::Manager> m) : manager(std::move(m)) {}
    const std::shared_ptr<DAIS::DataAccess::Group::Manager> manager;
    // Held across a change of the installed callback (get, install, release).
    TAVREL::SystemObjects::Mutex callbackMutex;
};

// Boxes and registers manager; returns the handle Java holds. (Out of line:
// the natives' own objects make no shared-pointer control block, whose type
// information would be exported with them.)
int64_t RegisterManagerBox(std::shared_ptr<DAIS::DataAccess::Group::Manager> manager, const char* file, uint32_t line);

// The box from what a call on its handle (or its claim) keeps.
inline std::shared_ptr<ManagerBox> ManagerBoxOf(const std::shared_ptr<void>& keep)
{
    auto box = std::static_pointer_cast<ManagerBox>(keep);
    if (!box || !box->manager)
        throw std::runtime_error(std::string("Invalid handle: ") + Kind::Manager.name);
    return box;
}

} // namespace HOLTAR
