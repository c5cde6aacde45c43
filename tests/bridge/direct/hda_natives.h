// The historical natives, called directly by the direct tests (their objects
// are linked into the test executable).
#pragma once

#include <jni.h>

extern "C" {
// Takes a session handle and returns the handle of that session's value home, which the ValueIO
// natives below take as their first jlong.
jlong JNICALL Java_com_norvex_DAIS_HDA_Session__1item_1value_1home(JNIEnv*, jclass, jlong);
void JNICALL Java_com_norvex_DAIS_HDA_Session__1remove(JNIEnv*, jclass, jlong, jlongArray, jobject);
jobject JNICALL Java_com_norvex_DAIS_HDA_Session__1create(JNIEnv*, jclass, jlong, jobject, jobject);
// Releases the session's box; the tests expect the session and home handles to be refused
// afterwards.
void JNICALL Java_com_norvex_DAIS_HDA_Session__1destroy(JNIEnv*, jclass, jlong);
// After the home handle come the interval, the maximum value count, the bounds flag, the server
// handles and the collection the item errors are copied into.
jobject JNICALL Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1raw(JNIEnv*, jclass, jlong, jobject, jlong,
                                                                        jboolean, jlongArray, jobject);
jobject JNICALL Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1processed(JNIEnv*, jclass, jlong, jobject, jlong,
                                                                              jobject, jobject);
jobject JNICALL Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1insert(JNIEnv*, jclass, jlong, jobject);
jobject JNICALL Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1replace(JNIEnv*, jclass, jlong, jobject);
jobject JNICALL Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1insert_1replace(JNIEnv*, jclass, jlong, jobject);
}
