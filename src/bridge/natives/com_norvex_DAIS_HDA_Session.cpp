// Native methods of com.norvex.DAIS.HDA.Session: item registration on a
// historical session, its value I/O home and its end. The session handle is
// the "SessionSP" box that the session's creation registered; a home handle is
// registered with its session by the first call that asks for it and leaves
// the register with the session.
#include <jni.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "bridge/ConvertSteps.h"
#include "bridge/DAISJNIUtil.h"
#include "bridge/NativeFrame.h"
#include "bridge/ObjectRegister.h"
#include "bridge/SessionBox.h"
#include "bridge/TSDAJNIUtil.h"
#include "platform/export.h"

static const char* const thisFileName = __FILE__;

using namespace HOLTAR;

namespace {

std::shared_ptr<DAIS::HDA::Session> HDASessionOf(const ObjectRegister::CallGuard& call)
{
    return SessionInBox<DAIS::HDA::Session>(call.keep());
}

// Logs text under "HOLTAR ERROR" and throws it as java/lang/Exception.
void FailSessionCall(JNIEnv* env, const char* exportName, const char* text)
{
    ConvertSteps(env, exportName, thisFileName).Fail(text);
}

std::vector<int64_t> SignedHandles(const std::vector<uint64_t>& handles)
{
    return std::vector<int64_t>(handles.begin(), handles.end());
}

}  // namespace

extern "C" {

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_HDA_Session__1item_1value_1home(JNIEnv* env, jclass, jlong handle)
{
    return NativeFrame(env, "Java_com_norvex_DAIS_HDA_Session__1item_1value_1home", [&]() -> jlong {
        ObjectRegister& reg = TheObjectRegister();
        const ObjectRegister::CallGuard call = reg.enterCall(handle, Kind::Session);
        const std::shared_ptr<DAIS::HDA::Session> session = HDASessionOf(call);
        DAIS::HDA::ValueIO::Home* home = session->item_value_home();
        if (home == nullptr)
            throw std::runtime_error("The session has no value I/O home");
        // The home's record keeps the session, which owns the home.
        const void* registered = reg.addDependent(handle, Kind::Session, home, Kind::ValueIOHome,
                                                  std::shared_ptr<void>(session, static_cast<void*>(home)),
                                                  thisFileName, __LINE__);
        return static_cast<jlong>(HandleOf(registered));
    });
}

HOLTAR_EXPORT void JNICALL Java_com_norvex_DAIS_HDA_Session__1remove(JNIEnv* env, jclass, jlong handle,
                                                                     jlongArray serverHandles, jobject errors)
{
    static const char* const name = "Java_com_norvex_DAIS_HDA_Session__1remove";
    NativeFrame(env, name, [&]() {
        std::vector<uint64_t> handles;
        if (!setServerItemHandles(env, serverHandles, handles)) {
            FailSessionCall(env, name, "failed to set ServerItemHandles");
            return;
        }
        std::vector<DAIS::ItemError> itemErrors;
        {
            const ObjectRegister::CallGuard call = TheObjectRegister().enterCall(handle, Kind::Session);
            HDASessionOf(call)->remove(SignedHandles(handles), itemErrors);
        }
        if (!copyItemErrors(env, errors, itemErrors))
            FailSessionCall(env, name, "failed to copyItemErrors");
    });
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_DAIS_HDA_Session__1create(JNIEnv* env, jclass, jlong handle,
                                                                        jobject setUps, jobject errors)
{
    static const char* const name = "Java_com_norvex_DAIS_HDA_Session__1create";
    // The set-ups are converted before the frame: a refused one reaches no session.
    DAIS::HDA::SetUps converted;
    if (!set_DAIS_HDA_SetUps(env, setUps, converted)) {
        FailSessionCall(env, name, "failed to set_DAIS_HDA_SetUps");
        return nullptr;
    }
    return NativeFrame(env, name, [&]() -> jobject {
        std::vector<DAIS::ItemError> itemErrors;
        std::shared_ptr<DAIS::HDA::Descriptions> descriptions;
        {
            const ObjectRegister::CallGuard call = TheObjectRegister().enterCall(handle, Kind::Session);
            descriptions = HDASessionOf(call)->create(converted, itemErrors);
        }
        if (!copyItemErrors(env, errors, itemErrors)) {
            FailSessionCall(env, name, "failed to copyItemErrors");
            return nullptr;
        }
        return get_DAIS_HDA_Descriptions(env, descriptions ? *descriptions : DAIS::HDA::Descriptions());
    });
}

HOLTAR_EXPORT void JNICALL Java_com_norvex_DAIS_HDA_Session__1destroy(JNIEnv* env, jclass, jlong handle)
{
    NativeFrame(env, "Java_com_norvex_DAIS_HDA_Session__1destroy", [&]() {
        ObjectRegister& reg = TheObjectRegister();
        // Taken out of the register first: a second destroy, or a use from now
        // on, is refused; calls in flight end before the session does.
        ObjectRegister::Claim claim = reg.claim(handle, Kind::Session);
        try {
            reg.waitForCalls(claim);
            const std::shared_ptr<DAIS::HDA::Session> session = SessionInBox<DAIS::HDA::Session>(claim.keep);
            DAIS::HDA::Connection& connection = *session;
            // Cleared, never deleted: the bridge sets no connection callback,
            // so one that is there belongs to whoever set it.
            (void)connection.callback();
            connection.set_callback(nullptr);
            session->destroy();
        } catch (...) {
            reg.restore(claim);
            throw;
        }
        // The record and its home's leave the register; the box goes with the claim.
        reg.release(claim);
    });
}

}  // extern "C"
