/*
 * Boxes a group manager's shared pointer, registers the box under its own address as a Manager
 * handle and returns the handle derived from that address.
 */
#include "bridge/ManagerBox.h"

#include <utility>

namespace HOLTAR {

int64_t RegisterManagerBox(std::shared_ptr<DAIS::DataAccess::Group::Manager> manager, const char* file, uint32_t line)
{
    auto box = std::make_shared<ManagerBox>(std::move(manager));
    // Taken before the move, since box is empty afterwards.
    const void* address = box.get();
    if (!TheObjectRegister().addHandle(address, Kind::Manager, std::move(box), file, line))
        throw std::runtime_error("Group manager handle already registered");
    return HandleOf(address);
}

} // namespace HOLTAR
