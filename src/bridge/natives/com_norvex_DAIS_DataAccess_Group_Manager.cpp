// Native methods of com.norvex.DAIS.DataAccess.Group.Manager: a group's
// entries, state, reads and writes, its callback object and its end. The
// handle is the "ManagerSP" box that _create_group registered. Java
// collections and arrays are converted before the frame; a refused one
// reaches no group. Each operation goes through the interface that declares it.
#include <jni.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "bridge/CallBackJNI.h"
#include "bridge/ConvertSteps.h"
#include "bridge/DAISJNIUtil.h"
#include "bridge/ManagerBox.h"
#include "bridge/NativeFrame.h"
#include "bridge/ObjectRegister.h"
#include "platform/export.h"

static const char* const thisFileName = __FILE__;

using namespace HOLTAR;
namespace DA = DAIS::DataAccess;

namespace {

// A call on a group-manager handle: the register counts it while it lasts.
class GroupCall {
public:
    // The call guard is built before the box because call_ is declared before box_; ManagerBoxOf
    // reads the object the guard keeps, and enterCall checks that the handle is registered as
    // Kind::Manager before any box is reached.
    explicit GroupCall(jlong handle)
        : call_(TheObjectRegister().enterCall(handle, Kind::Manager)), box_(ManagerBoxOf(call_.keep()))
    {
    }
    // The manager and the entries manager are the same object, reached through two interfaces; the
    // accessors give references that are valid only while this GroupCall lives.
    ManagerBox& Box() const { return *box_; }
    DA::Group::Manager& Manager() const { return *box_->manager; }
    DA::GroupEntry::Manager& Entries() const { return *box_->manager; }
    // The three I/O views are optional: each checks the manager's type on every call and throws if
    // it lacks that interface.
    DA::IO::AsyncIO& Async() const { return As<DA::IO::AsyncIO>("asynchronous I/O"); }
    DA::IO::SyncIO& Sync() const { return As<DA::IO::SyncIO>("synchronous I/O"); }
    DA::IO::ConnectionPoint& Point() const { return As<DA::IO::ConnectionPoint>("connection point"); }

private:
    template <typename I> I& As(const char* what) const
    {
        auto* i = dynamic_cast<I*>(box_->manager.get());
        if (i == nullptr)
            throw std::runtime_error(std::string("The group offers no ") + what);
        return *i;
    }
    // Members are destroyed in reverse order: box_ is dropped first, then call_ ends the
    // register's count for this call.
    ObjectRegister::CallGuard call_;
    std::shared_ptr<ManagerBox> box_;
};

// Logs text under "HOLTAR ERROR" and throws it as java/lang/Exception.
void FailGroupCall(JNIEnv* env, const char* exportName, const char* text)
{
    ConvertSteps(env, exportName, thisFileName).Fail(text);
}

// A Java int transaction id, widened with sign extension.
uint64_t TransactionFromJava(jint transactionId)
{
    // The widening keeps the sign. For example, -1 becomes 0xFFFFFFFFFFFFFFFF and 7 stays 7.
    return static_cast<uint64_t>(static_cast<int64_t>(transactionId));
}

bool IsReadSource(jint source)
{
    // Only sources 0 and 1 lead to a read. Callers turn any other value into an empty result or a
    // 0 id and do not treat it as an error.
    return source == 0 || source == 1;
}

// The conversion of a long array of server handles, before the frame.
bool ConvertHandles(JNIEnv* env, const char* name, jlongArray javaHandles, std::vector<uint64_t>& handles)
{
    // On failure a Java exception is pending and false is returned, so the caller returns before
    // NativeFrame and before any register lookup.
    if (setServerItemHandles(env, javaHandles, handles))
        return true;
    FailGroupCall(env, name, "failed to set ServerItemHandles");
    return false;
}

bool ConvertUpdates(JNIEnv* env, const char* name, jobject javaUpdates, std::vector<DA::IO::ItemUpdate>& updates)
{
    if (setItemUpdates(env, javaUpdates, updates))
        return true;
    FailGroupCall(env, name, "failed to set setItemUpdates");
    return false;
}

// A caller's ItemErrors that cannot take the errors is refused before the call.
bool CheckErrorsGiven(JNIEnv* env, const char* name, jobject javaErrors)
{
    // A null errors object is refused with the same text as a failed copy. The group is never
    // called, because the errors could not be handed back.
    if (javaErrors != nullptr)
        return true;
    FailGroupCall(env, name, "failed to copyItemErrors");
    return false;
}

// _create_entries and _validate_entries.
template <typename Call>
jobject GroupEntriesCall(JNIEnv* env, const char* name, jlong handle, jobject javaDescriptions, jobject javaErrors,
                         Call call)
{
    // Converted before the frame, so refused descriptions do not touch the register or the group.
    std::vector<DA::GroupEntry::Description> descriptions;
    if (!setDataAccess_GroupEntry_Descriptions(env, javaDescriptions, descriptions)) {
        FailGroupCall(env, name, "failed to set DataAccess_GroupEntry_Description");
        return nullptr;
    }
    if (!CheckErrorsGiven(env, name, javaErrors))
        return nullptr;
    return NativeFrame(env, name, [&]() -> jobject {
        std::vector<DAIS::ItemError> errors;
        std::shared_ptr<std::vector<DA::GroupEntry::Result>> results;
        {
            // Scoped so the register's count for this call ends before any JNI work on the
            // results; copying and building Java objects run without the group being held.
            const GroupCall group(handle);
            results = call(group.Entries(), descriptions, errors);
        }
        // The errors are copied into the caller's object first. If that fails, a Java exception is
        // pending and no results are built.
        if (!copyItemErrors(env, javaErrors, errors)) {
            FailGroupCall(env, name, "failed to copyItemErrors");
            return nullptr;
        }
        // A null result from the group becomes an empty Java collection rather than null.
        return getDataAccess_GroupEntry_Results(env, results ? *results : std::vector<DA::GroupEntry::Result>());
    });
}

// _remove_entries, _set_active_state and _set_inactive_state.
template <typename Call>
jobject GroupHandlesCall(JNIEnv* env, const char* name, jlong handle, jlongArray javaHandles, Call call)
{
    std::vector<uint64_t> handles;
    // The handles are converted before the frame. A refused array returns null with a Java
    // exception pending.
    if (!ConvertHandles(env, name, javaHandles, handles))
        return nullptr;
    return NativeFrame(env, name, [&]() -> jobject {
        std::shared_ptr<std::vector<DAIS::ItemError>> errors;
        {
            // As in GroupEntriesCall, the group is held only for the call itself. Building the
            // Java error list happens after the guard ends.
            const GroupCall group(handle);
            errors = call(group.Entries(), handles);
        }
        return getItemErrors(env, errors ? *errors : std::vector<DAIS::ItemError>());
    });
}

// Refuses a change of the group's callback from inside one of its own
// callbacks: it would wait for the running call, which is the caller.
void RefuseFromOwnCallback(const GroupCall& group, const char* method)
{
    // The check uses the manager's address, which is the same pointer that _cllbck hands to
    // NewCallBackJNI.
    if (DeliveringForGroup(&group.Manager()))
        throw std::runtime_error(std::string(method) + " called from inside the group's own callback");
}

// Takes the callback object cb out of the register, which deletes it; one the
// bridge did not register (installed by someone else) is left alone.
void ReleaseCallback(DA::IO::Callback* cb)
{
    // A null cb also fails this cast and returns, so callers may pass whatever get_callback gave,
    // including null.
    auto* ours = dynamic_cast<CallBackJNI*>(cb);
    if (ours == nullptr)
        return;
    ObjectRegister& reg = TheObjectRegister();
    ObjectRegister::Claim claim;
    try {
        // A claim refused with runtime_error means the bridge no longer holds the object in the
        // register, so there is nothing to release.
        claim = reg.claim(HandleOf(ours), Kind::CallBackJNI);
    } catch (const std::runtime_error&) {
        return;
    }
    reg.release(claim);
}

} // namespace

extern "C" {

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_DAIS_DataAccess_Group_Manager__1create_1entries(JNIEnv* env, jclass,
                                                                                              jlong handle,
                                                                                              jobject descriptions,
                                                                                              jobject errors)
{
    // Creates entries from the Java descriptions and fills the caller's errors, one call through
    // GroupEntriesCall.
    return GroupEntriesCall(env, "Java_com_norvex_DAIS_DataAccess_Group_Manager__1create_1entries", handle,
                            descriptions, errors,
                            [](DA::GroupEntry::Manager& m, const auto& d, auto& e) { return m.create_entries(d, e); });
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_DAIS_DataAccess_Group_Manager__1validate_1entries(JNIEnv* env, jclass,
                                                                                                jlong handle,
                                                                                                jobject descriptions,
                                                                                                jobject errors)
{
    // Validation takes the same path as creation. Only the interface method differs.
    return GroupEntriesCall(
        env, "Java_com_norvex_DAIS_DataAccess_Group_Manager__1validate_1entries", handle, descriptions, errors,
        [](DA::GroupEntry::Manager& m, const auto& d, auto& e) { return m.validate_entries(d, e); });
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_DAIS_DataAccess_Group_Manager__1remove_1entries(JNIEnv* env, jclass,
                                                                                              jlong handle,
                                                                                              jlongArray handles)
{
    // Returns the per-handle errors of the removal, or an empty list when the group returns none.
    return GroupHandlesCall(env, "Java_com_norvex_DAIS_DataAccess_Group_Manager__1remove_1entries", handle, handles,
                            [](DA::GroupEntry::Manager& m, const auto& h) { return m.remove_entries(h); });
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_DAIS_DataAccess_Group_Manager__1set_1active_1state(JNIEnv* env, jclass,
                                                                                                 jlong handle,
                                                                                                 jlongArray handles)
{
    return GroupHandlesCall(env, "Java_com_norvex_DAIS_DataAccess_Group_Manager__1set_1active_1state", handle, handles,
                            [](DA::GroupEntry::Manager& m, const auto& h) { return m.set_active_state(h); });
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_DAIS_DataAccess_Group_Manager__1set_1inactive_1state(JNIEnv* env, jclass,
                                                                                                   jlong handle,
                                                                                                   jlongArray handles)
{
    return GroupHandlesCall(env, "Java_com_norvex_DAIS_DataAccess_Group_Manager__1set_1inactive_1state", handle,
                            handles, [](DA::GroupEntry::Manager& m, const auto& h) { return m.set_inactive_state(h); });
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_DataAccess_Group_Manager__1set_1state(JNIEnv* env, jclass,
                                                                                       jlong handle, jobject state)
{
    static const char* const name = "Java_com_norvex_DAIS_DataAccess_Group_Manager__1set_1state";
    DA::Group::State requested;
    if (!setDataAccess_Group_State(env, state, requested)) {
        FailGroupCall(env, name, "failed to set DataAccess_Group_State ");
        return 0;
    }
    // DuplicateName is listed in Catches; any other exception takes NativeFrame's default path.
    // The lookup happens inside the frame, so a bad handle is reported there.
    return NativeFrame<Catches<DA::Group::DuplicateName>>(env, name, [&]() -> jlong {
        const GroupCall group(handle);
        // The revised rate, zero-extended.
        return static_cast<jlong>(static_cast<uint32_t>(group.Manager().set_state(requested)));
    });
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_DAIS_DataAccess_Group_Manager__1sync_1read(JNIEnv* env, jclass,
                                                                                         jlong handle, jint source,
                                                                                         jlongArray serverHandles,
                                                                                         jobject errors)
{
    static const char* const name = "Java_com_norvex_DAIS_DataAccess_Group_Manager__1sync_1read";
    std::vector<uint64_t> handles;
    // The handles are converted first, then the errors object is checked. If either fails, the
    // frame is never entered.
    if (!ConvertHandles(env, name, serverHandles, handles) || !CheckErrorsGiven(env, name, errors))
        return nullptr;
    return NativeFrame(env, name, [&]() -> jobject {
        std::vector<DAIS::ItemError> itemErrors;
        std::shared_ptr<std::vector<DA::IO::ItemState>> states;
        {
            const GroupCall group(handle);
            // Another source reads nothing: no errors and no states.
            if (IsReadSource(source))
                states = group.Sync().sync_read(source, handles, itemErrors);
        }
        // The errors are copied after the guard ends. A failed copy returns null with the
        // exception pending.
        if (!copyItemErrors(env, errors, itemErrors)) {
            FailGroupCall(env, name, "failed to copyItemErrors");
            return nullptr;
        }
        return getItemStates(env, states ? *states : std::vector<DA::IO::ItemState>());
    });
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_DAIS_DataAccess_Group_Manager__1sync_1write(JNIEnv* env, jclass,
                                                                                          jlong handle, jobject updates)
{
    static const char* const name = "Java_com_norvex_DAIS_DataAccess_Group_Manager__1sync_1write";
    std::vector<DA::IO::ItemUpdate> converted;
    // Refused updates return null before the frame, so no write reaches the group.
    if (!ConvertUpdates(env, name, updates, converted))
        return nullptr;
    return NativeFrame(env, name, [&]() -> jobject {
        std::shared_ptr<std::vector<DAIS::ItemError>> errors;
        {
            const GroupCall group(handle);
            // Sync() throws if the group has no synchronous I/O, so nothing is written in that
            // case.
            errors = group.Sync().sync_write(converted);
        }
        return getItemErrors(env, errors ? *errors : std::vector<DAIS::ItemError>());
    });
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_DataAccess_Group_Manager__1async_1read(JNIEnv* env, jclass,
                                                                                        jlong handle,
                                                                                        jlongArray serverHandles,
                                                                                        jint source, jint transactionId)
{
    static const char* const name = "Java_com_norvex_DAIS_DataAccess_Group_Manager__1async_1read";
    std::vector<uint64_t> handles;
    if (!ConvertHandles(env, name, serverHandles, handles))
        return 0;
    return NativeFrame<Catches<DA::IO::AsyncIO::NotConnected, DA::IO::AsyncIO::NotActive>>(env, name, [&]() -> jlong {
        const GroupCall group(handle);
        // The source is checked after the handle lookup, so a bad handle fails even when the
        // source is invalid. An invalid source returns 0 and reads nothing.
        if (!IsReadSource(source))
            return 0;
        // The transaction id is widened with its sign. For example, -2 is passed as
        // 0xFFFFFFFFFFFFFFFE.
        return static_cast<jlong>(group.Async().async_read(handles, source, TransactionFromJava(transactionId)));
    });
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_DataAccess_Group_Manager__1async_1write(JNIEnv* env, jclass,
                                                                                         jlong handle, jobject updates,
                                                                                         jint transactionId)
{
    static const char* const name = "Java_com_norvex_DAIS_DataAccess_Group_Manager__1async_1write";
    std::vector<DA::IO::ItemUpdate> converted;
    if (!ConvertUpdates(env, name, updates, converted))
        return 0;
    return NativeFrame<Catches<DA::IO::AsyncIO::NotConnected>>(env, name, [&]() -> jlong {
        const GroupCall group(handle);
        // A write has no source argument, so only NotConnected is listed in Catches.
        return static_cast<jlong>(group.Async().async_write(converted, TransactionFromJava(transactionId)));
    });
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_DataAccess_Group_Manager__1refresh(JNIEnv* env, jclass, jlong handle,
                                                                                    jint source, jint transactionId)
{
    return NativeFrame<Catches<DA::IO::AsyncIO::NotConnected, DA::IO::AsyncIO::NotActive>>(
        env, "Java_com_norvex_DAIS_DataAccess_Group_Manager__1refresh", [&]() -> jlong {
            const GroupCall group(handle);
            if (!IsReadSource(source))
                return 0;
            // Same source rule as _async_read: any source other than 0 or 1 returns 0 without a
            // refresh.
            return static_cast<jlong>(group.Async().refresh(source, TransactionFromJava(transactionId)));
        });
}

HOLTAR_EXPORT void JNICALL Java_com_norvex_DAIS_DataAccess_Group_Manager__1cancel(JNIEnv* env, jclass, jlong handle,
                                                                                  jlong cancelId)
{
    NativeFrame<Catches<DA::IO::AsyncIO::InvalidCancelID>>(
        env, "Java_com_norvex_DAIS_DataAccess_Group_Manager__1cancel", [&] {
            const GroupCall group(handle);
            // The id's low 32 bits, widened back with sign extension.
            const auto id = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(cancelId)));
            // For example, cancelId 0x1FFFFFFFF keeps 0xFFFFFFFF, which is -1 as int32, and
            // reaches cancel as 0xFFFFFFFFFFFFFFFF.
            group.Async().cancel(id);
        });
}

HOLTAR_EXPORT void JNICALL Java_com_norvex_DAIS_DataAccess_Group_Manager__1cllbck(JNIEnv* env, jclass, jlong handle,
                                                                                  jobject callback)
{
    NativeFrame(env, "Java_com_norvex_DAIS_DataAccess_Group_Manager__1cllbck", [&] {
        const GroupCall group(handle);
        // The refusals and the interface check run before the global reference or the register
        // entry is made, so a refused call leaves nothing behind.
        RefuseFromOwnCallback(group, "_cllbck");
        if (callback == nullptr)
            throw std::runtime_error("No callback object given");
        DA::IO::ConnectionPoint& point = group.Point();
        JavaVM* vm = nullptr;
        if (env->GetJavaVM(&vm) != JNI_OK || vm == nullptr)
            throw std::runtime_error("The Java VM could not be obtained");
        // A global reference lets the callback object reach Java after this native call has
        // returned.
        jobject ref = env->NewGlobalRef(callback);
        if (ref == nullptr)
            throw std::runtime_error("No global reference to the callback object");
        // The manager pointer given here is the one that RefuseFromOwnCallback later compares
        // against.
        const std::shared_ptr<CallBackJNI> installed = NewCallBackJNI(vm, ref, &group.Manager());
        ObjectRegister& reg = TheObjectRegister();
        // The callback is registered so that ReleaseCallback can later find it through HandleOf
        // and delete it.
        reg.addHandle(installed.get(), Kind::CallBackJNI, installed, thisFileName, __LINE__);
        DA::IO::Callback* replaced = nullptr;
        {
            // The lock is the same callbackMutex that _destroy takes, so reading the current
            // callback and replacing it cannot interleave with another change.
            TAVREL::SystemObjects::Lock lock(group.Box().callbackMutex);
            replaced = point.get_callback();
            try {
                // In one step; returns once no call of the replaced one runs.
                point.cllbck(installed.get());
            } catch (...) {
                // If installing fails, the new object is taken back out of the register. The
                // replaced callback stays installed and is not released.
                ReleaseCallback(installed.get());
                throw;
            }
            // The replaced callback is released only after cllbck returns, so none of its calls
            // are still running. A null or foreign callback is left alone by ReleaseCallback.
            if (replaced != installed.get())
                ReleaseCallback(replaced);
        }
    });
}

HOLTAR_EXPORT void JNICALL Java_com_norvex_DAIS_DataAccess_Group_Manager__1destroy(JNIEnv* env, jclass, jlong handle)
{
    NativeFrame(env, "Java_com_norvex_DAIS_DataAccess_Group_Manager__1destroy", [&] {
        {
            // Scoped so this thread's own counted call has ended before waitForCalls, which waits
            // for the calls in flight.
            const GroupCall group(handle);
            RefuseFromOwnCallback(group, "_destroy");
        }
        ObjectRegister& reg = TheObjectRegister();
        // Taken out of the register first: a second destroy, or a use from now
        // on, is refused; calls in flight end before the group does.
        ObjectRegister::Claim claim = reg.claim(handle, Kind::Manager);
        std::shared_ptr<ManagerBox> box;
        DA::IO::Callback* callback = nullptr;
        try {
            reg.waitForCalls(claim);
            // The box is taken from the claim, because the handle can no longer be looked up once
            // claimed.
            box = ManagerBoxOf(claim.keep);
            // A manager without a ConnectionPoint has no callback to clear, so callback stays
            // null.
            auto* point = dynamic_cast<DA::IO::ConnectionPoint*>(box->manager.get());
            {
                TAVREL::SystemObjects::Lock lock(box->callbackMutex);
                if (point != nullptr) {
                    callback = point->get_callback();
                    // Returns once no call of the callback runs.
                    point->cllbck(nullptr);
                }
            }
            // The group is destroyed only after its callback has been detached and no callback
            // call is running.
            box->manager->destroy();
        } catch (...) {
            // On any failure the record is put back, so the handle can be used, or destroyed,
            // again.
            reg.restore(claim);
            throw;
        }
        // The box leaves the register and is deleted, then the callback object.
        reg.release(claim);
        // Dropping the last local references lets the box, and the manager it holds, be deleted
        // before the callback object.
        claim.keep.reset();
        box.reset();
        // The callback object is released last, after the manager that could call it is gone.
        ReleaseCallback(callback);
    });
}

} // extern "C"
