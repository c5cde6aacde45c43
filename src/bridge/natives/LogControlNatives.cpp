// Native methods of com.norvex.common.LogControl. They start the library's
// logging on their first call and throw no Java exception: a failure is
// logged and false (or null) returned.
#include <jni.h>

#include "bridge/LogControl.h"
#include "bridge/NativeFrame.h"
#include "platform/export.h"

using namespace HOLTAR;

extern "C" {

HOLTAR_EXPORT jboolean JNICALL Java_com_norvex_common_LogControl__1setLogMask(JNIEnv*, jclass, jint which, jint mask)
{
    return QuietFrame("Java_com_norvex_common_LogControl__1setLogMask", [&]() -> jboolean {
        InitLogging();
        return SetLogMask(which, static_cast<uint32_t>(mask)) ? JNI_TRUE : JNI_FALSE;
    });
}

HOLTAR_EXPORT jboolean JNICALL Java_com_norvex_common_LogControl__1initFileLog(JNIEnv* env, jclass, jint which,
                                                                          jstring fileName, jlong size,
                                                                          jlong fileCtrl)
{
    return QuietFrame("Java_com_norvex_common_LogControl__1initFileLog", [&]() -> jboolean {
        InitLogging();
        char name[LOG_FILE_NAME_CAPACITY];
        if (!CopyJavaString(env, fileName, name, sizeof name, "fileName")) {
            env->ExceptionClear();
            return JNI_FALSE;
        }
        // Only the low 32 bits of size and fileCtrl are used.
        return InitFileLog(which, name, static_cast<uint32_t>(size), static_cast<uint32_t>(fileCtrl)) ? JNI_TRUE
                                                                                                      : JNI_FALSE;
    });
}

HOLTAR_EXPORT jstring JNICALL Java_com_norvex_common_LogControl__1getInfo(JNIEnv* env, jclass)
{
    return QuietFrame("Java_com_norvex_common_LogControl__1getInfo", [&]() -> jstring {
        InitLogging();
        jstring info = NewJavaString(env, GetLogInfo().c_str());
        if (info == nullptr)
            env->ExceptionClear();
        return info;
    });
}

}  // extern "C"
