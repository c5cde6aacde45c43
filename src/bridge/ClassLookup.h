// Java classes by their JNI path ("com/norvex/DAIS/ItemError"). A library
// thread attached to the VM runs no Java code, so JNI's FindClass there asks
// the system class loader alone: where the application loads the com.norvex
// classes through a loader of its own (an application server, a test
// launcher), every callback would fail to find them. The loader of those
// classes, taken when the VM loads the library, answers what FindClass does
// not find.
#pragma once

#include <jni.h>

namespace HOLTAR {

// A local reference to the class; null with FindClass's NoClassDefFoundError
// pending when neither FindClass nor the recorded loader knows it.
jclass FindJavaClass(JNIEnv* env, const char* path);

// Records the loader of the class at path, as FindClass sees it now (from
// JNI_OnLoad: the loader of the class that loads the library). Nothing is
// recorded, and nothing left pending, when the class is not found or comes
// from the boot loader.
void RecordClassLoader(JNIEnv* env, const char* path);

}  // namespace HOLTAR
