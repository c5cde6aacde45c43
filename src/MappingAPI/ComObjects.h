// Creation of outside component objects by their registered names. No
// component registry exists on this platform and nothing in the library
// creates such objects, so every function answers "class not registered"
// and hands out a null pointer.
#pragma once

#include <string>

#include "platform/db/db.h"
#include "platform/db/stream.h"

namespace MappingAPI {

constexpr db::HRESULT REGDB_E_CLASSNOTREG = static_cast<db::HRESULT>(0x80040154);

// The mapping tool.
db::HRESULT CreateMappingTool(void** object);
// The object registered under progId, asked for the interface iid.
db::HRESULT CreateComObject(const std::string& progId, const db::IID& iid, void** object);
// The object registered under progId, asked for one of three fixed interfaces.
db::HRESULT CreateComObjectA(const std::string& progId, void** object);
db::HRESULT CreateComObjectB(const std::string& progId, void** object);
db::HRESULT CreateComObjectC(const std::string& progId, void** object);

} // namespace MappingAPI
