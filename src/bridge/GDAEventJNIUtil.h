// Converters of model updates and model-change events: the Java difference
// model into the library's record (the frame of JNIUtil.h: a failure leaves
// one java/lang/Exception pending), and the library's change event into a new
// Java ResourceChangeEvent on the thread that delivers it (a failure is only
// logged and gives null; nothing is thrown).
#pragma once

#include <jni.h>

#include "Interfaces/GDA/Client/GDAObject.h"

namespace HOLTAR {

using GDA::DAFUpdate::DifferenceModel;
using GDA::GDAEvents::ResourceChangeEvent;

// Appends each part's descriptions; a part whose getter returns null is skipped.
bool setDifferenceNode(JNIEnv* env, jobject javaModel, DifferenceModel& model);

// Verb codes 1 to 5 become the Verb constants, others add nothing; versions
// are zero-extended. An exception the VM or a nested converter left stays pending.
jobject getResourceChangeEvent(JNIEnv* env, const ResourceChangeEvent& event);

} // namespace HOLTAR
