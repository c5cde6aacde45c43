// Native methods of com.norvex.GDAExtendedQuery.ResourceDescriptionSequenceIterator:
// the rows left, the next batch into the caller's ResourceDescriptionSequences
// and the end of the iterator. The handle is the box the join query registered.
#include <jni.h>

#include <memory>

#include "bridge/ConvertSteps.h"
#include "bridge/GDAObjectCalls.h"
#include "bridge/JNIUtil.h"
#include "bridge/NativeFrame.h"
#include "platform/export.h"

// Passed to ConvertSteps so that a failed copy is logged with this file's path.
static const char* const thisFileName = __FILE__;

using namespace HOLTAR;

extern "C" {

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_GDAExtendedQuery_ResourceDescriptionSequenceIterator_max_1left(JNIEnv* env,
                                                                                                           jclass,
                                                                                                           jlong handle)
{
    // The count left comes straight from DescriptionSequenceIteratorMaxLeft, with no conversion
    // inside the frame.
    return NativeFrame(env, "Java_com_norvex_GDAExtendedQuery_ResourceDescriptionSequenceIterator_max_1left",
                       [&] { return DescriptionSequenceIteratorMaxLeft(handle); });
}

HOLTAR_EXPORT jboolean JNICALL Java_com_norvex_GDAExtendedQuery_ResourceDescriptionSequenceIterator_next_1n(
    JNIEnv* env, jclass, jlong handle, jlong count, jobject batch)
{
    static const char* const name = "Java_com_norvex_GDAExtendedQuery_ResourceDescriptionSequenceIterator_next_1n";
    return NativeFrame(env, name, [&]() -> jboolean {
        std::shared_ptr<ResourceDescriptionSequences> descriptions;
        // The "more" result is taken before the copy. The batch is copied into Java whether or not
        // rows remain, so the last batch also reaches the caller.
        const bool more = DescriptionSequenceIteratorNextN(handle, count, descriptions);
        if (!copyResourceDescriptionSequences(env, batch, descriptions)) {
            // On a failed copy, JNI_FALSE is returned together with the thrown exception. Without
            // that exception, Java could not tell this failure from the normal end of the rows.
            ConvertSteps(env, name, thisFileName).Fail("Failed to copy ResourceDescriptionSequence");
            return JNI_FALSE;
        }
        return more ? JNI_TRUE : JNI_FALSE;
    });
}

HOLTAR_EXPORT void JNICALL Java_com_norvex_GDAExtendedQuery_ResourceDescriptionSequenceIterator_destroy(JNIEnv* env,
                                                                                                        jclass,
                                                                                                        jlong handle)
{
    // Destruction takes only the handle and runs inside a frame like the other calls.
    NativeFrame(env, "Java_com_norvex_GDAExtendedQuery_ResourceDescriptionSequenceIterator_destroy",
                [&] { DestroyDescriptionSequenceIterator(handle); });
}

} // extern "C"
