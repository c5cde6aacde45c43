/*
 * Every creation entry point ignores its name and interface arguments and fails with
 * REGDB_E_CLASSNOTREG through one shared helper.
 */
#include "MappingAPI/ComObjects.h"

namespace MappingAPI {

namespace {
db::HRESULT NotRegistered(void** object)
{
    // A null out-pointer is accepted; otherwise the caller's slot is cleared so it never keeps a
    // stale value.
    if (object != nullptr)
        *object = nullptr;
    return REGDB_E_CLASSNOTREG;
}
} // namespace

db::HRESULT CreateMappingTool(void** object) { return NotRegistered(object); }

db::HRESULT CreateComObject(const std::string&, const db::IID&, void** object) { return NotRegistered(object); }

db::HRESULT CreateComObjectA(const std::string&, void** object) { return NotRegistered(object); }

db::HRESULT CreateComObjectB(const std::string&, void** object) { return NotRegistered(object); }

db::HRESULT CreateComObjectC(const std::string&, void** object) { return NotRegistered(object); }

} // namespace MappingAPI
