// Native methods of com.norvex.DAIS.DataAccess.Session: the session's group
// home and its end. The session handle is the "SessionSP" box that the
// session's creation registered; the home's handle is registered with its
// session by the first call that asks for it and leaves the register with it.
#include <jni.h>

#include <memory>
#include <stdexcept>

#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "bridge/NativeFrame.h"
#include "bridge/ObjectRegister.h"
#include "bridge/SessionBox.h"
#include "platform/export.h"

static const char* const thisFileName = __FILE__;

using namespace HOLTAR;

extern "C" {

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_DataAccess_Session__1group_1home(JNIEnv* env, jclass, jlong handle)
{
    return NativeFrame(env, "Java_com_norvex_DAIS_DataAccess_Session__1group_1home", [&]() -> jlong {
        ObjectRegister& reg = TheObjectRegister();
        const ObjectRegister::CallGuard call = reg.enterCall(handle, Kind::Session);
        const std::shared_ptr<DAIS::DataAccess::Session> session = SessionInBox<DAIS::DataAccess::Session>(call.keep());
        DAIS::DataAccess::Group::Home* home = session->group_home();
        if (home == nullptr)
            throw std::runtime_error("The session has no group home");
        // The home's record keeps the session, which owns the home.
        const void* registered =
            reg.addDependent(handle, Kind::Session, home, Kind::GroupHome,
                             std::shared_ptr<void>(session, static_cast<void*>(home)), thisFileName, __LINE__);
        return static_cast<jlong>(HandleOf(registered));
    });
}

HOLTAR_EXPORT void JNICALL Java_com_norvex_DAIS_DataAccess_Session__1destroy(JNIEnv* env, jclass, jlong handle)
{
    NativeFrame(env, "Java_com_norvex_DAIS_DataAccess_Session__1destroy", [&]() {
        ObjectRegister& reg = TheObjectRegister();
        // Taken out of the register first: a second destroy, or a use from now
        // on, is refused; calls in flight end before the session does.
        ObjectRegister::Claim claim = reg.claim(handle, Kind::Session);
        try {
            reg.waitForCalls(claim);
            SessionInBox<DAIS::DataAccess::Session>(claim.keep)->destroy();
        } catch (...) {
            reg.restore(claim);
            throw;
        }
        // The record and its home's leave the register; the box goes with the claim.
        reg.release(claim);
    });
}

} // extern "C"
