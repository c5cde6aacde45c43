// Converters between the Java value classes of the model-access API and the
// library's GDA records: identifiers, their sequences, the description
// iterators, simple values, property values and descriptions. Functions named
// set* fill a library record from a Java object (true / false), get* return a
// new Java local reference (null on failure), copy* empty an existing Java
// sequence and fill it. On failure one java/lang/Exception is pending.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>

#include "Interfaces/GDA/Client/GDAObject.h"

namespace HOLTAR {

using GDA::DAFIdentifiers::ResourceID;
using GDA::DAFIdentifiers::ResourceIDSequence;
using GDA::DAFIdentifiers::URISequence;
using GDA::DAFIdentifiers::Word64;

// One 64-bit half of an identifier: the low 32 bits of each Java long, and back zero-extended.
bool setULongLong(JNIEnv* env, jobject javaHalf, Word64& half);
jobject getULongLong(JNIEnv* env, const Word64& half);

bool setResourceId(JNIEnv* env, jobject javaId, ResourceID& id);
jobject getResourceId(JNIEnv* env, const ResourceID& id);

// Appends the Java sequence's texts to uris.
bool getURIS(JNIEnv* env, jobject javaUris, URISequence& uris);
jobject getURISequence(JNIEnv* env, const URISequence& uris);

// Appends the Java sequence's identifiers to ids.
bool setResourceIDSequence(JNIEnv* env, jobject javaIds, ResourceIDSequence& ids);
jobject getResourceIDSequence(JNIEnv* env, const ResourceIDSequence& ids);

// The Java iterator objects, carrying the iterator's 64-bit native handle.
jobject getResourceDescriptionIterator(JNIEnv* env, int64_t handle);
jobject getResourceDescriptionSequenceIterator(JNIEnv* env, int64_t handle);

using GDA::DAFDescriptions::PropertyValue;
using GDA::DAFDescriptions::PropertyValueSequence;
using GDA::DAFDescriptions::ResourceDescription;
using GDA::DAFDescriptions::ResourceDescriptionSequence;
using GDA::GDAExtendedQuery::ResourceDescriptionSequences;

// A simple value: type code and the union member of that code (codes 1 to 7
// and, to Java only, 101); other codes carry no value and leave the union as it was.
jobject getSimpleValue(JNIEnv* env, const SimpleValue& value);
bool setSimpleValue(JNIEnv* env, jobject javaValue, SimpleValue& value);
jobject getSimpleValue_tagV(JNIEnv* env, int32_t type, const SimpleValueData& v);
bool setSimpleValue_tagV(JNIEnv* env, jobject javaUnion, int32_t type, SimpleValueData& v);

jobject getPropertyValue(JNIEnv* env, const PropertyValue& value);
bool setPropertyValue(JNIEnv* env, jobject javaValue, PropertyValue& value);
jobject getPropertyValueSequence(JNIEnv* env, const PropertyValueSequence& values);
// Appends to values.
bool setPropertyValueSequence(JNIEnv* env, jobject javaValues, PropertyValueSequence& values);

jobject getResourceDescription(JNIEnv* env, const ResourceDescription& description);
bool setResourceDescription(JNIEnv* env, jobject javaDescription, ResourceDescription& description);
// Appends to descriptions.
bool setResourceDescriptionSequence(JNIEnv* env, jobject javaDescriptions, ResourceDescriptionSequence& descriptions);

// The copies clear the Java object first; an empty pointer counts as an empty
// sequence, also for each inner sequence.
bool copyResourceDescriptionSequence(JNIEnv* env, jobject javaDescriptions,
                                     const std::shared_ptr<ResourceDescriptionSequence>& descriptions);
jobject getResourceDescriptionSequence(JNIEnv* env, const std::shared_ptr<ResourceDescriptionSequence>& descriptions);
bool copyResourceDescriptionSequences(JNIEnv* env, jobject javaSequences,
                                      const std::shared_ptr<ResourceDescriptionSequences>& sequences);

}  // namespace HOLTAR
