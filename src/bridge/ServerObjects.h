// What the server-object native methods share: the server handles in the
// register (plain client objects and aggregated wrappers), the plain ones'
// connection handlers, sessions and destroy. Every handle is checked through
// the register before it is used.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "bridge/HandleKinds.h"
#include "bridge/ObjectRegister.h"
#include "bridge/SessionBox.h"

namespace HOLTAR {


// Registers a new plain server object (its interface's address) under kind
// and gives its handle.
jlong RegisterServerObject(const void* object, const HandleKind& kind);

// A call on a server handle: the register counts it while it lasts. Throws
// "Invalid handle: <kind>" for a handle that is not one of kind.
class ServerCall {
public:
    ServerCall(jlong handle, const HandleKind& kind);
    ZEB::ClientObjectBase& Connection() const;
    DAIS::Server& DataAccess() const;        // HSDA objects, plain and aggregated
    DAIS::HDAServer& Historical() const;     // TSDA objects, plain and aggregated
    const void* Address() const { return address_; }

private:
    ObjectRegister::CallGuard guard_;
    const void* address_;
    const HandleKind& kind_;
};

// The set-handler methods: a new handler for javaHandler (refused when null)
// subscribed to the server object; its handle.
jlong SetConnErrorHandler(JNIEnv* env, jlong handle, const HandleKind& kind, jobject javaHandler);
jlong SetConnRestoreHandler(JNIEnv* env, jlong handle, const HandleKind& kind, jobject javaHandler);

// A new data-access (HSDA) or historical (TSDA) session of the server object
// of kind (plain or aggregated) named name, between its memory-status lines,
// in a new box in the register; the box's handle.
jlong CreateDataAccessSession(jlong handle, const HandleKind& kind, const std::string& name);
jlong CreateHistoricalSession(jlong handle, const HandleKind& kind, const std::string& name);

// The destroy of a plain server object: the handlers whose handles are given
// (0: none) removed and deleted, then the object unregistered and destroy
// called with its interface's address. Refused before anything changes: a
// handle that is not one of kind, a handler that is not one subscribed to
// this object, and a destroy from inside a connection event of the object or
// from inside another call on it on this thread.
// The destroy methods: DestroyHSDAObject, DestroyTSDAObject or
// ReleaseGDAObject on the object once its handlers are gone.
void DestroyHSDAServer(jlong handle, jlong errorHandler, jlong restoreHandler);
void DestroyTSDAServer(jlong handle, jlong errorHandler, jlong restoreHandler);
void DestroyGDAServer(jlong handle, jlong errorHandler, jlong restoreHandler);

}  // namespace HOLTAR
