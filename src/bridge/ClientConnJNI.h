// The Java objects of the connection events: a new ClientConnError or
// ClientConnRestore (the library record is not read). A class that cannot be
// found is reported on standard output only: nothing is logged, and the VM's
// own class-lookup exception is the one left pending with the null result.
// Other failures are logged and thrown as a java/lang/Exception.
#pragma once

#include <jni.h>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"

namespace HOLTAR {

jobject getClientConnRestoreHandler(JNIEnv* env, const ZEB::ClientConnRestore& event);
jobject getClientConnError(JNIEnv* env, const ZEB::ClientConnError& event);

}  // namespace HOLTAR
