/*
 * Turns Java native calls on server handles into calls on the client objects behind them. Each
 * call builds a ServerCall, which holds a register call guard while it lasts and casts the
 * handle's address to the interface its kind allows. Connection handlers and sessions made through
 * a ServerCall are registered under their own kinds. Destroy follows a fixed order: it refuses
 * re-entrant calls and handlers of another server, claims every record, unsubscribes the handlers,
 * releases the claims, drops the handler references and only then runs the kind's own destroy. If
 * anything throws before the release, the Claims destructor puts the claimed records back.
 */
#include "bridge/ServerObjects.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/GDA/Client/GDAObject.h"
#include "Interfaces/GDA/Client/GDAObjectImpl.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "Interfaces/HSDA/Generic/DAISHSDAObject.h"
#include "bridge/ConnHandlers.h"
#include "bridge/GDAObjectCalls.h"
#include "bridge/ServerConnect.h"

// Passed with __LINE__ to every addHandle and RegisterSessionBox call as the origin of the new
// record.
static const char* const thisFileName = __FILE__;

namespace HOLTAR {

namespace {

// Kinds compare by their name text, not by address, so two HandleKind objects with equal names
// count as the same kind.
bool Is(const HandleKind& kind, const HandleKind& other)
{
    return std::strcmp(kind.name, other.name) == 0;
}

void* Mutable(const void* address)
{
    return const_cast<void*>(address);
}

// Each branch casts to the concrete class first and then converts to the base, so the base-class
// adjustment starts from the right static type. Aggregated kinds throw here, because they have no
// connection interface.
ZEB::ClientObjectBase& ConnectionOf(const void* address, const HandleKind& kind)
{
    if (Is(kind, Kind::HSDAObject))
        return *static_cast<DAIS::HSDAObject*>(Mutable(address));
    if (Is(kind, Kind::TSDAObject))
        return *static_cast<DAIS::TSDAObject*>(Mutable(address));
    if (Is(kind, Kind::ExtendedGDAObject))
        return *static_cast<GDA::ExtendedGDAObject*>(Mutable(address));
    throw std::runtime_error(std::string("No connection interface: ") + kind.name);
}

// A handler of type Handler for javaHandler, registered under handlerKind and
// subscribed with subscribe; its handle.
template <typename Handler, typename Subscribe>
jlong SetHandler(JNIEnv* env, jlong handle, const HandleKind& kind, jobject javaHandler,
                 const HandleKind& handlerKind, Subscribe subscribe)
{
    // The guard is taken before anything else, so an invalid handle throws before a global
    // reference exists, and the server counts as in use for the whole subscribe.
    const ServerCall call(handle, kind);
    if (javaHandler == nullptr)
        throw std::runtime_error(std::string("No handler object given for ") + handlerKind.name);
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK || vm == nullptr)
        throw std::runtime_error("The Java VM could not be obtained");
    // A local reference is valid only during this native call, while the handler must outlive it;
    // the handler gets the VM, the global reference and the server address that CheckedHandler
    // later compares.
    jobject ref = env->NewGlobalRef(javaHandler);
    if (ref == nullptr)
        throw std::runtime_error(std::string("No global reference to the handler object of ") + handlerKind.name);
    auto handler = std::make_shared<Handler>(vm, ref, call.Address());
    ObjectRegister& reg = TheObjectRegister();
    // The register holds the shared pointer as owner, so the handler lives on after the local
    // pointer goes out of scope, until its record is released.
    reg.addHandle(handler.get(), handlerKind, handler, thisFileName, __LINE__);
    const jlong handlerHandle = HandleOf(handler.get());
    try {
        subscribe(call.Connection(), handler.get());
    } catch (...) {
        // If the subscribe throws, the record just added is claimed and released, so the register
        // never keeps a handler the server does not know; the exception then goes on to the
        // caller.
        ObjectRegister::Claim claim = reg.claim(handlerHandle, handlerKind);
        reg.release(claim);
        throw;
    }
    return handlerHandle;
}

// A handler handle given to a destroy: registered under handlerKind and
// subscribed to server.
template <typename Handler>
std::shared_ptr<Handler> CheckedHandler(jlong handle, const HandleKind& handlerKind, const void* server)
{
    // A zero handle means no handler was given; the destroy then takes no claim for it and removes
    // nothing.
    if (handle == 0)
        return nullptr;
    std::shared_ptr<Handler> handler = TheObjectRegister().lookupAs<Handler>(handle, handlerKind);
    // The address the handler was built with must be this server's, so a handler of another server
    // is refused before any claim is taken.
    if (handler->Server() != server)
        throw std::runtime_error(std::string("Handler not set on this object: ") + handlerKind.name);
    return handler;
}

// The claims of one destroy, given back unless the destroy went through.
class Claims {
public:
    // Restores in the reverse order of taking. After ReleaseAll the vector is empty, so a destroy
    // that went through restores nothing.
    ~Claims()
    {
        for (auto it = claims_.rbegin(); it != claims_.rend(); ++it)
            TheObjectRegister().restore(*it);
    }
    ObjectRegister::Claim& Take(jlong handle, const HandleKind& kind)
    {
        claims_.push_back(TheObjectRegister().claim(handle, kind));
        return claims_.back();
    }
    // Every record leaves the register for good: those claimed after the
    // first, then the first; what the claims kept goes with them.
    void ReleaseAll()
    {
        // The server's claim is always at index 0, because DestroyServerObject takes it first; the
        // handler records go first and the server record goes last.
        for (size_t i = 1; i < claims_.size(); ++i)
            TheObjectRegister().release(claims_[i]);
        if (!claims_.empty())
            TheObjectRegister().release(claims_.front());
        claims_.clear();
    }

private:
    std::vector<ObjectRegister::Claim> claims_;
};

}  // namespace

// The owner is null, so the register never owns the server object; only a destroy ends it.
jlong RegisterServerObject(const void* object, const HandleKind& kind)
{
    TheObjectRegister().addHandle(object, kind, nullptr, thisFileName, __LINE__);
    return HandleOf(object);
}

// guard_ is the first member, so the register checks the handle before the address is taken. kind_
// is a reference, so kind must outlive the call.
ServerCall::ServerCall(jlong handle, const HandleKind& kind)
    : guard_(TheObjectRegister().enterCall(handle, kind)), address_(AddressOf(handle)), kind_(kind)
{
}

ZEB::ClientObjectBase& ServerCall::Connection() const
{
    return ConnectionOf(address_, kind_);
}

DAIS::Server& ServerCall::DataAccess() const
{
    // A plain HSDA object is cast through its own class, while an aggregated one is stored as a
    // DAIS::Server already and is used as it is.
    if (Is(kind_, Kind::HSDAObject))
        return *static_cast<DAIS::HSDAObject*>(Mutable(address_));
    if (Is(kind_, Kind::AggregatedHSDA))
        return *static_cast<DAIS::Server*>(Mutable(address_));
    throw std::runtime_error(std::string("No data-access server: ") + kind_.name);
}

DAIS::HDAServer& ServerCall::Historical() const
{
    if (Is(kind_, Kind::TSDAObject))
        return *static_cast<DAIS::TSDAObject*>(Mutable(address_));
    if (Is(kind_, Kind::AggregatedTSDA))
        return *static_cast<DAIS::HDAServer*>(Mutable(address_));
    throw std::runtime_error(std::string("No historical server: ") + kind_.name);
}

jlong SetConnErrorHandler(JNIEnv* env, jlong handle, const HandleKind& kind, jobject javaHandler)
{
    return SetHandler<ClientConnErrorHandlerImpl>(
        env, handle, kind, javaHandler, Kind::ConnErrorHandler,
        [](ZEB::ClientObjectBase& object, ClientConnErrorHandlerImpl* h) { object.SetConnErrorHandler(h); });
}

jlong SetConnRestoreHandler(JNIEnv* env, jlong handle, const HandleKind& kind, jobject javaHandler)
{
    return SetHandler<ClientConnRestoreHandlerImpl>(
        env, handle, kind, javaHandler, Kind::ConnRestoreHandler,
        [](ZEB::ClientObjectBase& object, ClientConnRestoreHandlerImpl* h) { object.SetConnRestoreHandler(h); });
}

// The memory-status lines bracket only the create call. A null session throws before any box is
// registered.
jlong CreateDataAccessSession(jlong handle, const HandleKind& kind, const std::string& name)
{
    const ServerCall call(handle, kind);
    MemoryStatus("before", "create_data_access_session");
    auto session = call.DataAccess().create_data_access_session(name);
    MemoryStatus("after", "create_data_access_session");
    if (!session)
        throw std::runtime_error("No data access session was made");
    return RegisterSessionBox(std::move(session), thisFileName, __LINE__);
}

jlong CreateHistoricalSession(jlong handle, const HandleKind& kind, const std::string& name)
{
    const ServerCall call(handle, kind);
    MemoryStatus("before", "create_historical_data_access_session");
    auto session = call.Historical().create_historical_data_access_session(name);
    MemoryStatus("after", "create_historical_data_access_session");
    if (!session)
        throw std::runtime_error("No historical session was made");
    return RegisterSessionBox(std::move(session), thisFileName, __LINE__);
}

namespace {

// Every check that can refuse comes before the first claim, so a refused destroy leaves the
// register and the subscriptions as they were.
void DestroyServerObject(jlong handle, const HandleKind& kind, jlong errorHandler, jlong restoreHandler,
                         void (*destroy)(void* object))
{
    const void* address = AddressOf(handle);
    // A zero handle skips this check and goes on to the register lookup.
    if (handle != 0 && DeliveringConnectionEvent(address))
        throw std::runtime_error(std::string("Destroy refused inside a connection event of the same object: ") +
                                 kind.name);
    // The result is discarded: the lookup only checks that the handle is a live one of kind,
    // before the handler checks name their own kinds.
    TheObjectRegister().lookup(handle, kind);
    std::shared_ptr<ClientConnErrorHandlerImpl> error =
        CheckedHandler<ClientConnErrorHandlerImpl>(errorHandler, Kind::ConnErrorHandler, address);
    std::shared_ptr<ClientConnRestoreHandlerImpl> restore =
        CheckedHandler<ClientConnRestoreHandlerImpl>(restoreHandler, Kind::ConnRestoreHandler, address);

    // Declared before the first Take, so a throw from ConnectionOf or from a Remove call restores
    // every claim taken so far.
    Claims claims;
    claims.Take(handle, kind);
    if (error)
        claims.Take(errorHandler, Kind::ConnErrorHandler);
    if (restore)
        claims.Take(restoreHandler, Kind::ConnRestoreHandler);
    ZEB::ClientObjectBase& object = ConnectionOf(address, kind);
    // Once removed, a handler is called no more: it goes with the last reference.
    if (error)
        object.RemoveConnErrorHandler(error.get());
    if (restore)
        object.RemoveConnRestoreHandler(restore.get());
    claims.ReleaseAll();
    // The register has released its ownership, so these resets delete the handlers unless some
    // other owner still holds them. This happens before the server is destroyed.
    error.reset();
    restore.reset();
    destroy(Mutable(address));
}

void EndHSDAObject(void* object)
{
    auto* hsda = static_cast<DAIS::HSDAObject*>(object);
    DestroyHSDAObject(hsda);
}

void EndTSDAObject(void* object)
{
    auto* tsda = static_cast<DAIS::TSDAObject*>(object);
    // The TSDA destroy takes the address of the pointer, while the HSDA one takes the pointer
    // itself.
    DestroyTSDAObject(&tsda);
}

void EndGDAObject(void* object)
{
    // Its iterators end while it stands; its callback objects go once its
    // event thread has stopped.
    EndModelIterators(object);
    auto* gda = static_cast<GDA::ExtendedGDAObject*>(object);
    ReleaseGDAObject(gda);
    FreeModelCallbacks(object);
}

}  // namespace

void DestroyHSDAServer(jlong handle, jlong errorHandler, jlong restoreHandler)
{
    DestroyServerObject(handle, Kind::HSDAObject, errorHandler, restoreHandler, &EndHSDAObject);
}

void DestroyTSDAServer(jlong handle, jlong errorHandler, jlong restoreHandler)
{
    DestroyServerObject(handle, Kind::TSDAObject, errorHandler, restoreHandler, &EndTSDAObject);
}

void DestroyGDAServer(jlong handle, jlong errorHandler, jlong restoreHandler)
{
    // GDA objects also refuse a destroy made from inside one of their model events, checked before
    // the common path.
    if (handle != 0)
        RefuseInsideModelEvent(AddressOf(handle), "Destroy");
    DestroyServerObject(handle, Kind::ExtendedGDAObject, errorHandler, restoreHandler, &EndGDAObject);
}

}  // namespace HOLTAR
