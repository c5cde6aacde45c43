// What the model-access native methods share: the GDA object of a checked
// handle, the boxes of the description iterators handed to Java, and the
// model-change callback objects of each GDA object, retired when replaced and
// freed with their GDA object.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>

#include "Interfaces/GDA/Client/GDAObject.h"
#include "bridge/ServerObjects.h"

namespace HOLTAR {

// A call on a GDA handle, counted by the register while it lasts. Throws
// "Invalid handle: ExtendedGDAObject" for a handle that is not one.
class GDACall {
public:
    explicit GDACall(jlong handle);
    GDA::ExtendedGDAObject& Object() const;
    const void* Address() const { return call_.Address(); }

private:
    ServerCall call_;
};

// Boxes a query's iterator, registers the box and builds the Java iterator
// around its address. When the Java object can't be built, the iterator is
// destroyed (its server transaction ended) and the box unregistered and
// freed; the converter's exception is then pending and the result null.
jobject NewDescriptionIterator(JNIEnv* env, const void* server,
                               std::shared_ptr<GDA::DAFDescriptions::ResourceDescriptionIterator> iterator);
jobject
NewDescriptionSequenceIterator(JNIEnv* env, const void* server,
                               std::shared_ptr<GDA::GDAExtendedQuery::ResourceDescriptionSequenceIterator> iterator);

// The iterator methods on a checked handle; one iterator's calls run one at a
// time. An iterator whose GDA object was destroyed refuses max_left and
// next_n; its destroy only frees the box.
jlong DescriptionIteratorMaxLeft(jlong handle);
jlong DescriptionSequenceIteratorMaxLeft(jlong handle);
// The low 32 bits of count are asked for; batch receives what came.
bool DescriptionIteratorNextN(jlong handle, jlong count,
                              std::shared_ptr<GDA::DAFDescriptions::ResourceDescriptionSequence>& batch);
bool DescriptionSequenceIteratorNextN(jlong handle, jlong count,
                                      std::shared_ptr<GDA::GDAExtendedQuery::ResourceDescriptionSequences>& batch);
// The library iterator's destroy, then the box unregistered and freed; a
// failing destroy keeps the box. A released handle is refused.
void DestroyDescriptionIterator(jlong handle);
void DestroyDescriptionSequenceIterator(jlong handle);

// A new callback object for javaCallback (refused when null), registered and
// given to the GDA object's event service; the one it replaces is retired at
// once. Refused from inside a model-change event of the same object.
void InstallModelCallback(JNIEnv* env, jlong handle, jobject javaCallback);

// The destroy of a GDA object: refused from inside one of its model-change
// events; before its release its open iterators end, after it (its event
// thread stopped) its callback objects are freed.
void RefuseInsideModelEvent(const void* server, const char* what);
void EndModelIterators(const void* server);
void FreeModelCallbacks(const void* server);

} // namespace HOLTAR
