// What the HSDA client's factory returns: the connection-management interface
// first, then the real-time server interface.
#pragma once

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"

namespace DAIS {

class HSDAObject : public ZEB::ClientObjectBase, public Server {
public:
    ~HSDAObject() override = default;
};

}  // namespace DAIS
