// Native methods of com.norvex.DAIS.HDA.ValueIO.Home: raw and processed reads
// and the three kinds of update on a historical session's value I/O home. The
// home handle is registered with its session; its record keeps the session.
#include <jni.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "bridge/ConvertSteps.h"
#include "bridge/DAISJNIUtil.h"
#include "bridge/NativeFrame.h"
#include "bridge/ObjectRegister.h"
#include "bridge/TSDAJNIUtil.h"
#include "platform/export.h"

static const char* const thisFileName = __FILE__;

using namespace HOLTAR;
using DAIS::HDA::ValueIO::SyncUpdate;
using DAIS::HDA::ValueIO::TimeSeries;

namespace {

// Relies on the guard having been entered with Kind::ValueIOHome, because static_pointer_cast does
// not check the type of the object the guard keeps.
std::shared_ptr<DAIS::HDA::ValueIO::Home> ValueHomeOf(const ObjectRegister::CallGuard& call)
{
    return std::static_pointer_cast<DAIS::HDA::ValueIO::Home>(call.keep());
}

// Logs text under "HOLTAR ERROR" and throws it as java/lang/Exception.
void FailHomeCall(JNIEnv* env, const char* exportName, const char* text)
{
    ConvertSteps(env, exportName, thisFileName).Fail(text);
}

// A null series is converted as an empty, default-constructed TimeSeries, so Java gets the empty
// series in place of a null one.
jobject SeriesToJava(JNIEnv* env, const std::shared_ptr<TimeSeries>& series)
{
    return getTimeSeries(env, series ? *series : TimeSeries());
}

using UpdateOperation = std::shared_ptr<std::vector<DAIS::ItemError>> (SyncUpdate::*)(
    const DAIS::HDA::ValueIO::Updates&);

// The three updates: the Java updates converted before the frame, then the
// operation, its item errors returned in their order.
jobject SyncUpdateCall(JNIEnv* env, const char* exportName, jlong handle, jobject updates, UpdateOperation operation)
{
    // A refused conversion is reported through FailHomeCall, and nullptr is returned before the
    // object register is entered, so no service sees a partial update list.
    DAIS::HDA::ValueIO::Updates converted;
    if (!setUpdates(env, updates, converted)) {
        FailHomeCall(env, exportName, "failed to set setUpdates");
        return nullptr;
    }
    return NativeFrame(env, exportName, [&]() -> jobject {
        std::shared_ptr<std::vector<DAIS::ItemError>> errors;
        {
            const ObjectRegister::CallGuard call = TheObjectRegister().enterCall(handle, Kind::ValueIOHome);
            // The home is used through its SyncUpdate base, which is the class whose
            // member-function pointers the three exports pass in as operation.
            SyncUpdate& home = *ValueHomeOf(call);
            // The operation is sync_insert, sync_replace or sync_insert_replace, depending on
            // which export called.
            errors = (home.*operation)(converted);
        }
        // Null errors become an empty list. A non-null list is converted in the order the service
        // returned it.
        return getItemErrors(env, errors ? *errors : std::vector<DAIS::ItemError>());
    });
}

}  // namespace

extern "C" {

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1raw(
    JNIEnv* env, jclass, jlong handle, jobject interval, jlong maxValues, jboolean bounds, jlongArray serverHandles,
    jobject errors)
{
    // The same name labels the frame and every FailHomeCall log, so all failures of this export
    // show one source.
    static const char* const name = "Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1raw";
    return NativeFrame(env, name, [&]() -> jobject {
        DAIS::HDA::TimeInterval times;
        if (!setTimeInterval(env, interval, times)) {
            FailHomeCall(env, name, "failed to set TimeInterval");
            return nullptr;
        }
        std::vector<uint64_t> handles;
        if (!setServerItemHandles(env, serverHandles, handles)) {
            FailHomeCall(env, name, "failed to set ServerItemHandles");
            return nullptr;
        }
        // The count is the low 32 bits of the Java long, unsigned.
        const auto count = static_cast<uint32_t>(static_cast<uint64_t>(maxValues) & 0xFFFFFFFFu);
        std::vector<DAIS::ItemError> itemErrors;
        std::shared_ptr<TimeSeries> series;
        {
            const ObjectRegister::CallGuard call = TheObjectRegister().enterCall(handle, Kind::ValueIOHome);
            // Example for count: a maxValues of -1 gives 4294967295, and 0x100000005 gives 5. The
            // uint64_t handles are copied into int64_t values modulo 2^64, so any handle above
            // INT64_MAX arrives negative.
            series = ValueHomeOf(call)->sync_read_raw(times, count, bounds != JNI_FALSE,
                                                      std::vector<int64_t>(handles.begin(), handles.end()),
                                                      itemErrors);
        }
        // The errors go into the caller's Java object only after the guard is released. If that
        // copy fails, the series already read is dropped and nullptr is returned.
        if (!copyItemErrors(env, errors, itemErrors)) {
            FailHomeCall(env, name, "failed to copy ItemErrors");
            return nullptr;
        }
        return SeriesToJava(env, series);
    });
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1processed(
    JNIEnv* env, jclass, jlong handle, jobject interval, jlong resampleSeconds, jobject refs, jobject errors)
{
    static const char* const name = "Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1processed";
    return NativeFrame(env, name, [&]() -> jobject {
        DAIS::HDA::TimeInterval times;
        if (!setTimeInterval(env, interval, times)) {
            FailHomeCall(env, name, "failed to set TimeInterval");
            return nullptr;
        }
        DAIS::HDA::ValueIO::ProcessedRefs converted;
        if (!setProcessedRefs(env, refs, converted)) {
            FailHomeCall(env, name, "failed to set setProcessedRefs");
            return nullptr;
        }
        // A length of time: the low 32 bits of the Java long as signed seconds.
        DateTime resample;
        // Worked values: 3600 gives 3600 seconds, 0x100000E10 also gives 3600, and 0x80000000
        // gives -2147483648. The microseconds are zeroed, so a resample length is always a whole
        // number of seconds.
        resample.time = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(resampleSeconds)));
        resample.microseconds = 0;
        std::vector<DAIS::ItemError> itemErrors;
        std::shared_ptr<TimeSeries> series;
        {
            const ObjectRegister::CallGuard call = TheObjectRegister().enterCall(handle, Kind::ValueIOHome);
            series = ValueHomeOf(call)->sync_read_processed(times, resample, converted, itemErrors);
        }
        // This has the same order as the raw read: item errors first, then the series. A failed
        // copy yields nullptr even though the read succeeded.
        if (!copyItemErrors(env, errors, itemErrors)) {
            FailHomeCall(env, name, "failed to copy ItemErrors");
            return nullptr;
        }
        return SeriesToJava(env, series);
    });
}

// The three update exports differ only in their export name and in the SyncUpdate member they hand
// to SyncUpdateCall.
HOLTAR_EXPORT jobject JNICALL Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1insert(JNIEnv* env, jclass, jlong handle,
                                                                                    jobject updates)
{
    return SyncUpdateCall(env, "Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1insert", handle, updates,
                          &SyncUpdate::sync_insert);
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1replace(JNIEnv* env, jclass, jlong handle,
                                                                                     jobject updates)
{
    return SyncUpdateCall(env, "Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1replace", handle, updates,
                          &SyncUpdate::sync_replace);
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1insert_1replace(JNIEnv* env, jclass,
                                                                                            jlong handle,
                                                                                            jobject updates)
{
    return SyncUpdateCall(env, "Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1insert_1replace", handle, updates,
                          &SyncUpdate::sync_insert_replace);
}

}  // extern "C"
