// Converters between the Java classes of the real-time data-access API
// (com/norvex/DAIS and java/util/Date) and the library's DAIS records. As the
// model-access converters: get* return a new Java local reference (null on
// failure), set* fill a library record (true / false), copy* empty an existing
// Java collection and fill it; on failure one java/lang/Exception is pending.
// Handles cross as opaque 64-bit values; unsigned 32-bit words arrive in Java
// zero-extended; Java longs and ints going to narrower fields keep their low bits.
#pragma once

#include <jni.h>

#include <cstdint>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISRecords.h"
#include "bridge/ItemStateDump.h"

namespace HOLTAR {

// A java/util/Date of seconds * 1000 + microseconds / 1000 milliseconds (both UTC).
jobject getDate(JNIEnv* env, const DateTime& time);
jobject getQuality(JNIEnv* env, const DAIS::Quality& quality);

jobject getDataAccess_GroupEntry_Result(JNIEnv* env, const DAIS::DataAccess::GroupEntry::Result& result);
jobject getDataAccess_GroupEntry_Results(JNIEnv* env, const std::vector<DAIS::DataAccess::GroupEntry::Result>& results);

jobject getItemError(JNIEnv* env, const DAIS::ItemError& error);
// Also writes one "HOLTAR FLOW" line per error.
jobject getItemErrors(JNIEnv* env, const std::vector<DAIS::ItemError>& errors);
// Clears the caller's ItemErrors, then adds each error.
bool copyItemErrors(JNIEnv* env, jobject javaErrors, const std::vector<DAIS::ItemError>& errors);

jobject getItemState(JNIEnv* env, const DAIS::DataAccess::IO::ItemState& state);
// Dumps the states to the flow log first.
jobject getItemStates(JNIEnv* env, const std::vector<DAIS::DataAccess::IO::ItemState>& states);

jobject getServerStatus(JNIEnv* env, const DAIS::ServerStatus& status);

// Appends the Java long array's handles to handles.
bool setServerItemHandles(JNIEnv* env, jlongArray javaHandles, std::vector<uint64_t>& handles);

// Property first, then resource.
bool setItemId(JNIEnv* env, jobject javaItemId, DAIS::ItemID& item);
// The identification's item and path name (the Java tag item's two fields).
bool setServerItemIdentification_tagItem(JNIEnv* env, jobject javaTagItem, DAIS::ServerItemIdentification& id);
bool setServerItemIdentification(JNIEnv* env, jobject javaId, DAIS::ServerItemIdentification& id);

bool setDataAccess_GroupEntry_Description(JNIEnv* env, jobject javaDescription,
                                          DAIS::DataAccess::GroupEntry::Description& description);
// Appends to descriptions.
bool setDataAccess_GroupEntry_Descriptions(JNIEnv* env, jobject javaDescriptions,
                                           std::vector<DAIS::DataAccess::GroupEntry::Description>& descriptions);

bool setDataAccess_Group_State(JNIEnv* env, jobject javaState, DAIS::DataAccess::Group::State& state);

bool setItemUpdate(JNIEnv* env, jobject javaUpdate, DAIS::DataAccess::IO::ItemUpdate& update);
// Appends to updates.
bool setItemUpdates(JNIEnv* env, jobject javaUpdates, std::vector<DAIS::DataAccess::IO::ItemUpdate>& updates);

}  // namespace HOLTAR
