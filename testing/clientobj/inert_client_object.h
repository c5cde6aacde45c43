// The client object's interface with every operation doing nothing, never
// connected: a base for stand-ins of a client object (Interface is
// ZEB::ClientObjectBase or a data client's interface derived from it) that
// override only what their test is about.
#pragma once

#include <cstdint>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"

namespace holtar_test {

template <class Interface> class InertClientObject : public Interface {
public:
    void SetConnErrorHandler(ZEB::ClientConnErrorHandler*) override {}
    void SetConnRestoreHandler(ZEB::ClientConnRestoreHandler*) override {}
    void SetEventCreatedHandler(ZEB::ClientEventCreatedHandler*) override {}
    void SetEventLostHandler(ZEB::ClientEventLostHandler*) override {}
    void RemoveConnErrorHandler(ZEB::ClientConnErrorHandler*) override {}
    void RemoveConnRestoreHandler(ZEB::ClientConnRestoreHandler*) override {}
    void RemoveEventCreatedHandler(ZEB::ClientEventCreatedHandler*) override {}
    void RemoveEventLostHandler(ZEB::ClientEventLostHandler*) override {}
    int16_t GetConnState() override { return ZEB::NOT_CONNECTED; }
    TAVREL::SystemObjects::Event* GetConnEvent() override { return nullptr; }
    int WaitForConnection(uint32_t) override { return -2; }
    void CancelWait() override {}
    ZEB::ServiceInfo GetServerDescription() override { return {}; }
    bool validState() override { return false; }
    ZEBCommManagement::LocalAccessPoint* GetEventLAP() override { return nullptr; }
};

} // namespace holtar_test
