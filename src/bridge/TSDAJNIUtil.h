// Converters between the Java classes of the historical-access API
// (com/norvex/DAIS/HDA, its ValueIO package, com/norvex/DAIS/Quality,
// java/util/Date and java/util/Calendar) and the library's historical
// records. As the other converters: set* (and getProcessedRef) fill a library
// record from a Java object (true / false), get* return a new Java local
// reference (null on failure); on failure one java/lang/Exception is pending.
// Handles cross as opaque 64-bit values in both directions; Java longs going
// to 32-bit fields keep their low bits; unsigned 32-bit ids arrive in Java
// zero-extended. Sequences from Java append to the output vector.
#pragma once

#include <jni.h>

#include <cstdint>

#include "Interfaces/TSDA/Client/DAISHDARecords.h"

namespace HOLTAR {

// Both qualities' low 32 bits.
bool setQuality(JNIEnv* env, jobject javaQuality, DAIS::Quality& quality);
// Seconds = floor(ms / 1000), microseconds the rest (0 to 999000), and the
// UTC calendar form of the seconds (all zero, with a flow line, when the
// seconds cannot be broken down).
bool setDateTime(JNIEnv* env, jobject javaDate, DateTime& time);
// Seconds of a java/util/Calendar, truncated toward zero.
bool settime_t(JNIEnv* env, jobject javaCalendar, int64_t& seconds);
// Seconds of both bounds, microseconds 0; the calendar forms are not written.
bool setTimeInterval(JNIEnv* env, jobject javaInterval, DAIS::HDA::TimeInterval& interval);

bool getProcessedRef(JNIEnv* env, jobject javaRef, DAIS::HDA::ValueIO::ProcessedRef& ref);
bool setProcessedRefs(JNIEnv* env, jobject javaRefs, DAIS::HDA::ValueIO::ProcessedRefs& refs);
bool set_DAIS_HDA_SetUp(JNIEnv* env, jobject javaSetUp, DAIS::HDA::SetUp& setUp);
bool set_DAIS_HDA_SetUps(JNIEnv* env, jobject javaSetUps, DAIS::HDA::SetUps& setUps);
bool setItem_value(JNIEnv* env, jobject javaValue, DAIS::HDA::Value& value);
bool setUpdate(JNIEnv* env, jobject javaUpdate, DAIS::HDA::ValueIO::Update& update);
bool setUpdates(JNIEnv* env, jobject javaUpdates, DAIS::HDA::ValueIO::Updates& updates);

jobject get_DAIS_HDA_Description(JNIEnv* env, const DAIS::HDA::Description& description);
// Stops at a description that could not be converted, its exception pending.
jobject get_DAIS_HDA_Descriptions(JNIEnv* env, const DAIS::HDA::Descriptions& descriptions);
// Null (a part's exception pending) when a part could not be converted.
jobject getItem_value(JNIEnv* env, const DAIS::HDA::Value& value);
// A value that could not be converted ends the list with "Out of memory...".
jobject getItem_values(JNIEnv* env, const DAIS::HDA::Values& values);
jobject getTimeSeriesItem(JNIEnv* env, const DAIS::HDA::ValueIO::TimeSeriesItem& item);
// Stops at an item that could not be converted, its exception pending.
jobject getTimeSeries(JNIEnv* env, const DAIS::HDA::ValueIO::TimeSeries& series);

// Test seam: the breakdown of seconds into the UTC calendar form that
// setDateTime uses (null: the C library's); returns the one it replaces.
using BreakDownSeconds = bool (*)(int64_t seconds, DateTimeCalendar& out);
BreakDownSeconds SetBreakDownSecondsForTest(BreakDownSeconds breakDown);

}  // namespace HOLTAR
