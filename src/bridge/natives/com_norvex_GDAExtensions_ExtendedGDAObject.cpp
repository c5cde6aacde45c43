// Native methods of com.norvex.GDAExtensions.ExtendedGDAObject other than its
// life cycle: identifiers and URIs, values, extent, related, descendent,
// filtered and join queries, updates, the model-change callback and the model
// version. Java arguments are converted before the frame (a refused one
// reaches no service); queries that yield many results hand Java an iterator.
#include <jni.h>

#include <memory>
#include <stdexcept>

#include "Interfaces/GDA/Client/GDAObject.h"
#include "bridge/ConvertSteps.h"
#include "bridge/GDAEventJNIUtil.h"
#include "bridge/GDAObjectCalls.h"
#include "bridge/GDAQueryJNIUtil.h"
#include "bridge/JNIUtil.h"
#include "bridge/NativeFrame.h"
#include "platform/export.h"

// Passed to ConvertSteps so refused arguments are logged with this file's path.
static const char* const thisFileName = __FILE__;

using namespace HOLTAR;

namespace {

using GDA::DAFDescriptions::ResourceDescriptionIterator;
using GDA::DAFIdentifiers::LookupError;
using GDA::DAFQuery::QueryError;
using GDA::DAFQuery::UnknownAssociation;
using GDA::DAFQuery::UnknownResource;

using GDAValueQueryRows = Catches<UnknownResource, QueryError>;
using GDAPathQueryRows = Catches<UnknownResource, UnknownAssociation, QueryError>;

// A refused conversion: text logged under "HOLTAR ERROR" and thrown as
// java/lang/Exception in place of the converter's own; always false.
bool RefuseGDAArgument(JNIEnv* env, const char* exportName, const char* text)
{
    // The converter's own pending exception is replaced by this text, so Java sees one exception
    // that names the argument.
    return ConvertSteps(env, exportName, thisFileName).Fail(text);
}

bool GDAResourceIdArg(JNIEnv* env, const char* name, jobject javaId, ResourceID& id)
{
    // Short-circuit: RefuseGDAArgument runs only when setResourceId fails, so the result is true
    // on success and false after one thrown exception. The three helpers below follow the same
    // pattern.
    return setResourceId(env, javaId, id) || RefuseGDAArgument(env, name, "failed to set setResourceId");
}

bool GDAPropertiesArg(JNIEnv* env, const char* name, jobject javaIds, ResourceIDSequence& ids)
{
    return setResourceIDSequence(env, javaIds, ids) || RefuseGDAArgument(env, name, "failed to set ResourceIDSequence");
}

bool GDAAssociationArg(JNIEnv* env, const char* name, jobject javaAssociation, Association& association)
{
    return setAssociation(env, javaAssociation, association) ||
           RefuseGDAArgument(env, name, "failed to set Association");
}

bool GDAFilterArg(JNIEnv* env, const char* name, jobject javaFilter, FilterNode& filter)
{
    return setFilterNode(env, javaFilter, filter) || RefuseGDAArgument(env, name, "failed to set setFilterNode");
}

} // namespace

extern "C" {

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1current_1version(JNIEnv* env, jclass,
                                                                                               jlong handle)
{
    return NativeFrame(env, "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1current_1version", [&]() -> jlong {
        // GDACall resolves the handle for the length of the lambda, and call.Object() is bound to
        // whichever service interface each export needs.
        const GDACall call(handle);
        GDA::GDAEvents::EventService& events = call.Object();
        // The event service's version is widened or cast to jlong for Java.
        return static_cast<jlong>(events.current_version());
    });
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1create_1resource_1ids(
    JNIEnv* env, jclass, jlong handle, jobject prototype, jint count)
{
    static const char* const name = "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1create_1resource_1ids";
    // The prototype is converted before the frame, so a refused one returns null without resolving
    // the handle.
    ResourceID proto;
    if (!GDAResourceIdArg(env, name, prototype, proto))
        return nullptr;
    // Of the service exceptions, only UnknownResource is listed for translation in this export.
    return NativeFrame<Catches<UnknownResource>>(env, name, [&]() -> jobject {
        const GDACall call(handle);
        GDA::DAFUpdate::ResourceUpdateService& updates = call.Object();
        // Java's jint count is passed to the service unchanged. A null result becomes an empty
        // ResourceIDSequence rather than null.
        const std::shared_ptr<ResourceIDSequence> ids = updates.create_resource_ids(proto, count);
        return getResourceIDSequence(env, ids ? *ids : ResourceIDSequence());
    });
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1uris(JNIEnv* env, jclass,
                                                                                          jlong handle, jobject ids)
{
    static const char* const name = "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1uris";
    ResourceIDSequence converted;
    // The converter is called directly, not through a helper, but on failure it reports in the
    // same way: one refused-argument exception and then a null return.
    if (!setResourceIDSequence(env, ids, converted)) {
        RefuseGDAArgument(env, name, "failed to set ResourceIDSequence");
        return nullptr;
    }
    return NativeFrame<Catches<LookupError>>(env, name, [&]() -> jobject {
        const GDACall call(handle);
        GDA::DAFIdentifiers::ResourceIDService& identifiers = call.Object();
        // A LookupError from the identifier service is the one exception type listed for this
        // lookup.
        const std::shared_ptr<URISequence> uris = identifiers.get_uris(converted);
        return getURISequence(env, uris ? *uris : URISequence());
    });
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1resource_1ids(JNIEnv* env, jclass,
                                                                                                   jlong handle,
                                                                                                   jobject uris)
{
    static const char* const name = "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1resource_1ids";
    URISequence converted;
    // URIs are read with getURIS. Its failure is reported under the URISequence text.
    if (!getURIS(env, uris, converted)) {
        RefuseGDAArgument(env, name, "failed to set URISequence");
        return nullptr;
    }
    return NativeFrame<Catches<LookupError>>(env, name, [&]() -> jobject {
        const GDACall call(handle);
        GDA::DAFIdentifiers::ResourceIDService& identifiers = call.Object();
        const std::shared_ptr<ResourceIDSequence> ids = identifiers.get_resource_ids(converted);
        return getResourceIDSequence(env, ids ? *ids : ResourceIDSequence());
    });
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1values(JNIEnv* env, jclass,
                                                                                            jlong handle,
                                                                                            jobject resource,
                                                                                            jobject properties)
{
    static const char* const name = "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1values";
    ResourceID id;
    ResourceIDSequence props;
    // The check short-circuits: when the resource id is refused, the properties are never
    // converted, so Java sees only the first failure.
    if (!GDAResourceIdArg(env, name, resource, id) || !GDAPropertiesArg(env, name, properties, props))
        return nullptr;
    return NativeFrame<GDAValueQueryRows>(env, name, [&]() -> jobject {
        const GDACall call(handle);
        GDA::DAFQuery::ResourceQueryService& queries = call.Object();
        const std::shared_ptr<ResourceDescription> description = queries.get_values(id, props);
        // Unlike the other exports, which substitute an empty value, a missing description is
        // raised inside the frame as std::runtime_error.
        if (!description)
            throw std::runtime_error("The query gave no description");
        return getResourceDescription(env, *description);
    });
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1extent_1values(JNIEnv* env, jclass,
                                                                                                    jlong handle,
                                                                                                    jobject properties,
                                                                                                    jobject classId)
{
    static const char* const name = "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1extent_1values";
    ResourceIDSequence props;
    ResourceID cls;
    if (!GDAPropertiesArg(env, name, properties, props) || !GDAResourceIdArg(env, name, classId, cls))
        return nullptr;
    return NativeFrame<GDAValueQueryRows>(env, name, [&]() -> jobject {
        const GDACall call(handle);
        GDA::DAFQuery::ResourceQueryService& queries = call.Object();
        // The iterator is wrapped together with the object's address from the call, so the Java
        // iterator is tied to the object that produced it.
        return NewDescriptionIterator(env, call.Address(), queries.get_extent_values(props, cls));
    });
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1related_1values(
    JNIEnv* env, jclass, jlong handle, jobject properties, jobject association, jobject source)
{
    static const char* const name = "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1related_1values";
    ResourceIDSequence props;
    ResourceID src;
    Association assoc;
    // The source before the association.
    if (!GDAPropertiesArg(env, name, properties, props) || !GDAResourceIdArg(env, name, source, src) ||
        !GDAAssociationArg(env, name, association, assoc))
        return nullptr;
    // Related queries can also fail on an unknown association, which is why they use
    // GDAPathQueryRows rather than GDAValueQueryRows.
    return NativeFrame<GDAPathQueryRows>(env, name, [&]() -> jobject {
        const GDACall call(handle);
        GDA::DAFQuery::ResourceQueryService& queries = call.Object();
        // The service takes the association before the source, the reverse of the order in which
        // they were converted.
        return NewDescriptionIterator(env, call.Address(), queries.get_related_values(props, assoc, src));
    });
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1descendent_1values(
    JNIEnv* env, jclass, jlong handle, jobject properties, jobject path, jobject sources, jobject tail)
{
    static const char* const name = "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1descendent_1values";
    ResourceIDSequence props;
    AssociationSequence associations;
    ResourceIDSequence srcs;
    // Each argument is converted in turn, and the first failure returns at once without converting
    // the rest.
    if (!GDAPropertiesArg(env, name, properties, props))
        return nullptr;
    if (!setAssociationSequence(env, path, associations)) {
        RefuseGDAArgument(env, name, "failed to set setAssociationSequence");
        return nullptr;
    }
    if (!setResourceIDSequence(env, sources, srcs)) {
        RefuseGDAArgument(env, name, "failed to set setResourceIDSequence");
        return nullptr;
    }
    return NativeFrame<GDAPathQueryRows>(env, name, [&]() -> jobject {
        const GDACall call(handle);
        GDA::DAFQuery::ResourceQueryService& queries = call.Object();
        std::shared_ptr<ResourceDescriptionIterator> iterator =
            queries.get_descendent_values(props, associations, srcs);
        // The client reports no tail: the caller's sequence ends up empty.
        const std::shared_ptr<AssociationSequence> reported;
        // The null tail is copied into the caller's Java object. If that copy fails, the local
        // iterator is released when the lambda returns null.
        if (!copyAssociationSequence(env, tail, reported)) {
            RefuseGDAArgument(env, name, "failed to copyAssociationSequence");
            return nullptr;
        }
        // The iterator is moved into the wrapper, so this frame keeps no reference to it.
        return NewDescriptionIterator(env, call.Address(), std::move(iterator));
    });
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1filtered_1extent_1values(
    JNIEnv* env, jclass, jlong handle, jobject properties, jobject classId, jobject filter)
{
    static const char* const name = "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1filtered_1extent_1values";
    ResourceIDSequence props;
    ResourceID cls;
    FilterNode root;
    // The filter is converted last. A refused properties list or class id means the filter is
    // never read.
    if (!GDAPropertiesArg(env, name, properties, props) || !GDAResourceIdArg(env, name, classId, cls) ||
        !GDAFilterArg(env, name, filter, root))
        return nullptr;
    return NativeFrame<GDAValueQueryRows>(env, name, [&]() -> jobject {
        const GDACall call(handle);
        GDA::GDAFilteredQuery::FilteredResourceQueryService& queries = call.Object();
        return NewDescriptionIterator(env, call.Address(), queries.get_filtered_extent_values(props, cls, root));
    });
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1filtered_1related_1values(
    JNIEnv* env, jclass, jlong handle, jobject properties, jobject association, jobject source, jobject filter)
{
    static const char* const name = "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1filtered_1related_1values";
    ResourceIDSequence props;
    ResourceID src;
    Association assoc;
    FilterNode root;
    // The conversion order is properties, source, association, filter; only the first failure is
    // reported.
    if (!GDAPropertiesArg(env, name, properties, props) || !GDAResourceIdArg(env, name, source, src) ||
        !GDAAssociationArg(env, name, association, assoc) || !GDAFilterArg(env, name, filter, root))
        return nullptr;
    return NativeFrame<GDAPathQueryRows>(env, name, [&]() -> jobject {
        const GDACall call(handle);
        GDA::GDAFilteredQuery::FilteredResourceQueryService& queries = call.Object();
        // The filtered service takes the association before the source, as the unfiltered related
        // query does.
        return NewDescriptionIterator(env, call.Address(),
                                      queries.get_filtered_related_values(props, assoc, src, root));
    });
}

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1join_1values(JNIEnv* env, jclass,
                                                                                                  jlong handle,
                                                                                                  jobject joins,
                                                                                                  jobject filter)
{
    static const char* const name = "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1join_1values";
    JoinSequence converted;
    FilterNode root;
    // The joins are converted before the filter. Each conversion has its own refusal text, so Java
    // can tell which argument failed.
    if (!setJoinSequence(env, joins, converted)) {
        RefuseGDAArgument(env, name, "failed to set setJoinSequence");
        return nullptr;
    }
    if (!GDAFilterArg(env, name, filter, root))
        return nullptr;
    return NativeFrame<GDAPathQueryRows>(env, name, [&]() -> jobject {
        const GDACall call(handle);
        GDA::GDAExtendedQuery::ExtendedResourceQueryService& queries = call.Object();
        // Join results go through NewDescriptionSequenceIterator rather than
        // NewDescriptionIterator. This is the kind of iterator the
        // ResourceDescriptionSequenceIterator natives read in batches.
        return NewDescriptionSequenceIterator(env, call.Address(), queries.get_join_values(converted, root));
    });
}

HOLTAR_EXPORT void JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1apply_1updates(JNIEnv* env, jclass,
                                                                                            jlong handle, jobject model)
{
    static const char* const name = "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1apply_1updates";
    GDA::DAFUpdate::DifferenceModel converted;
    // The whole difference model is converted before the frame, so a refused model applies no part
    // of the update.
    if (!setDifferenceNode(env, model, converted)) {
        RefuseGDAArgument(env, name, "failed to set DifferenceModel");
        return;
    }
    // A failed precondition and a general update error are the two service exceptions listed for
    // translation. Nothing is returned on success.
    NativeFrame<Catches<GDA::DAFUpdate::PreconditionFailed, GDA::DAFUpdate::UpdateError>>(env, name, [&] {
        const GDACall call(handle);
        GDA::DAFUpdate::ResourceUpdateService& updates = call.Object();
        updates.apply_updates(converted);
    });
}

HOLTAR_EXPORT void JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1callback(JNIEnv* env, jclass, jlong handle,
                                                                                      jobject callback)
{
    // The callback object is handed over as it is, with the env and handle. No argument is
    // converted before the frame.
    NativeFrame(env, "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1callback",
                [&] { InstallModelCallback(env, handle, callback); });
}

} // extern "C"
