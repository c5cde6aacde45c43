// What the VM calls when it loads the library: the class loader of the
// com.norvex classes is recorded for the callbacks' threads (ClassLookup.h).
#include <jni.h>

#include "bridge/ClassLookup.h"
#include "platform/export.h"

extern "C" HOLTAR_EXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*)
{
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) != JNI_OK || env == nullptr)
        return JNI_VERSION_1_8;
    HOLTAR::RecordClassLoader(env, "com/norvex/common/LogControl");
    return JNI_VERSION_1_8;
}
