// The connection-event handlers: sinks of a client object's connection-error
// and connection-restore events that call the Java handler object's
// HandleErrorEvent / HandleRestoreEvent on the firing library thread.
#pragma once

#include <jni.h>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "bridge/CallbackEnv.h"

namespace HOLTAR {

// Whether the calling thread is inside a connection event that a handler of
// the server object (its handle's address) is delivering to Java: a destroy
// of that object from there could never end, since its threads would have to
// stop themselves.
bool DeliveringConnectionEvent(const void* server);

class ClientConnErrorHandlerImpl : public ZEB::ClientConnErrorHandler {
public:
    // vm and globalRef (taken over) from the Java thread that sets the
    // handler; server: the address of the server object it is subscribed to.
    ClientConnErrorHandlerImpl(JavaVM* vm, jobject globalRef, const void* server);
    ~ClientConnErrorHandlerImpl() override = default;
    void HandleEvent(ZEB::ClientConnError& event) override;
    const void* Server() const { return server_; }

private:
    CallbackState state_;
    const void* const server_;
};

class ClientConnRestoreHandlerImpl : public ZEB::ClientConnRestoreHandler {
public:
    ClientConnRestoreHandlerImpl(JavaVM* vm, jobject globalRef, const void* server);
    ~ClientConnRestoreHandlerImpl() override = default;
    void HandleEvent(ZEB::ClientConnRestore& event) override;
    const void* Server() const { return server_; }

private:
    CallbackState state_;
    const void* const server_;
};

}  // namespace HOLTAR
