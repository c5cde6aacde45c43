package com.norvex.GDAExtensions;

import com.norvex.DAFDescriptions.ResourceDescription;
import com.norvex.DAFDescriptions.ResourceDescriptionIterator;
import com.norvex.DAFIdentifiers.ResourceID;
import com.norvex.DAFIdentifiers.ResourceIDSequence;
import com.norvex.DAFIdentifiers.URISequence;
import com.norvex.DAFQuery.Association;
import com.norvex.DAFQuery.AssociationSequence;
import com.norvex.DAFUpdate.DifferenceModel;
import com.norvex.GDAEvents.Callback;
import com.norvex.GDAExtendedQuery.JoinSequence;
import com.norvex.GDAExtendedQuery.ResourceDescriptionSequenceIterator;
import com.norvex.GDAFilteredQuery.FilterNode;
import com.norvex.ZEB.ClientConnErrorHandler;
import com.norvex.ZEB.ClientConnRestoreHandler;

/**
 * A model server object of the native library, reached through its handle: identifiers, queries, updates and
 * model-change events. The queries that yield many descriptions return an iterator, which the caller releases.
 *
 * <p>Properties are named by their resource identifiers ({@link #_get_resource_ids} turns URIs such as
 * "cim:IdentifiedObject.name" into them); a description ({@link ResourceDescription}) holds a resource's identifier
 * and the values of the properties asked for.
 *
 * <p>Failures: the model server's own errors arrive as their classes, each method naming those it throws:
 * {@link com.norvex.DAFQuery.UnknownResource} (a resource the model does not hold),
 * {@link com.norvex.DAFQuery.UnknownAssociation} (an association it does not know),
 * {@link com.norvex.DAFQuery.QueryError} (a query the server refused), {@link com.norvex.DAFIdentifiers.LookupError}
 * (a URI or identifier that cannot be resolved), {@link com.norvex.DAFUpdate.PreconditionFailed} and
 * {@link com.norvex.DAFUpdate.UpdateError} (of {@code _apply_updates}); every other failure throws
 * {@code java.lang.Exception} whose text is the kind of the library's error ("runtime_error: " and so on), the
 * native's export name, ": " and the library's message, among them "Network Error" for a call while the server
 * object is not connected and "Request Timeout" for a request the server did not answer in time; a handle that is
 * unknown or already destroyed throws as well. The factories return 0 when they cannot connect (GDA_WAIT of
 * HOLTAR.ini, 60 s unless set); the reason, with the service, queue and broker waited for, goes to the bridge's log,
 * which has a file only after {@code LogControl._initFileLog(0, ...)} ({@link com.norvex.common.LogControl}).
 */
public final class ExtendedGDAObject {
    private ExtendedGDAObject() {
    }

    /**
     * Connects to one bus server; the handle of the new server object, 0 when it could not connect. Model changes
     * arrive on {@code eventQueue}.
     */
    public static native long _GetPYLExtendedGDAObject(String initialContext, int authType, String authParam,
            String serviceId, String servicePath, String eventQueue, String userName, String password)
            throws Exception;

    /** As {@link #_GetPYLExtendedGDAObject}, announcing the client to the bus as {@code clientInfo}. */
    public static native long _GetPYLExtendedGDAObjectext(String initialContext, int authType, String authParam,
            String serviceId, String servicePath, String clientInfo, String eventQueue, String userName,
            String password) throws Exception;

    /** Whether the server object is connected: true when it holds both its bus session and its broker connection. */
    public static native boolean _validState(long handle) throws Exception;

    /** Subscribes a handler to connection losses; the handler's handle, for {@link #_DestroyExtendedGDAObject}. */
    public static native long _setConnErrorHandler(long handle, ClientConnErrorHandler handler) throws Exception;

    /**
     * Subscribes a handler to connection restores; the handler's handle, for {@link #_DestroyExtendedGDAObject}. When
     * the object is connected ({@link #_validState} true) the handler is called once at once, on the calling thread,
     * before this method returns; later restores call it on a thread of the library.
     */
    public static native long _setConnRestoreHandler(long handle, ClientConnRestoreHandler handler)
            throws Exception;

    /** Removes the two handlers (0 where none was set) and destroys the server object. */
    public static native void _DestroyExtendedGDAObject(long handle, long errorHandler, long restoreHandler)
            throws Exception;

    /** The model version the server holds now. */
    public static native long _current_version(long handle) throws Exception;

    /**
     * Asks the server for {@code count} new resource identifiers made after the example of {@code prototype} (for
     * resources an update will create), in the order the server gives them. Throws
     * {@link com.norvex.DAFQuery.UnknownResource} when the server does not know the prototype.
     */
    public static native ResourceIDSequence _create_resource_ids(long handle, ResourceID prototype, int count)
            throws Exception;

    /**
     * The URI of each identifier, in the order of {@code ids}; an empty sequence is answered without asking the
     * server. Throws {@link com.norvex.DAFIdentifiers.LookupError} when the server answers with an error.
     */
    public static native URISequence _get_uris(long handle, ResourceIDSequence ids) throws Exception;

    /**
     * The resource identifier of each URI (of a class, a property or an instance, such as "cim:Breaker" or
     * "cim:IdentifiedObject.name"), in the order of {@code uris}; an empty sequence is answered without asking the
     * server. Throws {@link com.norvex.DAFIdentifiers.LookupError} when the server answers with an error.
     */
    public static native ResourceIDSequence _get_resource_ids(long handle, URISequence uris) throws Exception;

    /**
     * The description of one resource with the values of the given properties. With no properties nothing is asked
     * and the description has the all-zero identifier and no values. Throws
     * {@link com.norvex.DAFQuery.UnknownResource} or {@link com.norvex.DAFQuery.QueryError}.
     */
    public static native ResourceDescription _get_values(long handle, ResourceID resource,
            ResourceIDSequence properties) throws Exception;

    /**
     * Every resource of the class {@code classId}, each described with the given properties; the caller fetches
     * them from the iterator and releases it. Throws {@link com.norvex.DAFQuery.UnknownResource} or
     * {@link com.norvex.DAFQuery.QueryError}.
     */
    public static native ResourceDescriptionIterator _get_extent_values(long handle, ResourceIDSequence properties,
            ResourceID classId) throws Exception;

    /**
     * The resources that {@code source} reaches through {@code association} (its association property, the class
     * at the far end, and whether it is followed inverse), each described with the given properties; an iterator as
     * for {@link #_get_extent_values}. Throws {@link com.norvex.DAFQuery.UnknownResource},
     * {@link com.norvex.DAFQuery.UnknownAssociation} or {@link com.norvex.DAFQuery.QueryError}.
     */
    public static native ResourceDescriptionIterator _get_related_values(long handle, ResourceIDSequence properties,
            Association association, ResourceID source) throws Exception;

    /**
     * The resources reached from {@code sources} by following the associations of {@code path} in turn, each
     * described with the given properties; an iterator as for {@link #_get_extent_values}. {@code tail} is emptied
     * (the server reports no tail to this client). Throws {@link com.norvex.DAFQuery.UnknownResource},
     * {@link com.norvex.DAFQuery.UnknownAssociation} or {@link com.norvex.DAFQuery.QueryError}.
     */
    public static native ResourceDescriptionIterator _get_descendent_values(long handle,
            ResourceIDSequence properties, AssociationSequence path, ResourceIDSequence sources,
            AssociationSequence tail) throws Exception;

    /**
     * As {@link #_get_extent_values}, only the resources that pass {@code filter} (a tree of
     * {@link FilterNode}s: operators over properties and values). Throws
     * {@link com.norvex.DAFQuery.UnknownResource} or {@link com.norvex.DAFQuery.QueryError}.
     */
    public static native ResourceDescriptionIterator _get_filtered_extent_values(long handle,
            ResourceIDSequence properties, ResourceID classId, FilterNode filter) throws Exception;

    /**
     * As {@link #_get_related_values}, only the resources that pass {@code filter}. Throws
     * {@link com.norvex.DAFQuery.UnknownResource}, {@link com.norvex.DAFQuery.UnknownAssociation} or
     * {@link com.norvex.DAFQuery.QueryError}.
     */
    public static native ResourceDescriptionIterator _get_filtered_related_values(long handle,
            ResourceIDSequence properties, Association association, ResourceID source, FilterNode filter)
            throws Exception;

    /**
     * The rows of a join of classes ({@code joins}: association or property joins, each with the properties to
     * return of its left and right class) that pass {@code filter}, one description sequence per row; the caller
     * fetches them from the iterator and releases it. While the server's capabilities are not known, its status is
     * asked first; a server that does not offer the extended query throws "GDA Server does not support Extended
     * Query Service" and nothing is sent. Throws
     * {@link com.norvex.DAFQuery.UnknownResource}, {@link com.norvex.DAFQuery.UnknownAssociation} or
     * {@link com.norvex.DAFQuery.QueryError}.
     */
    public static native ResourceDescriptionSequenceIterator _get_join_values(long handle, JoinSequence joins,
            FilterNode filter) throws Exception;

    /**
     * Sends an update of the model (headers, preconditions, forward and reverse differences) and waits for the
     * server's answer; the model changes it makes reach the callback set with {@link #_callback} as events. Throws
     * {@link com.norvex.DAFUpdate.PreconditionFailed} when a precondition does not hold and
     * {@link com.norvex.DAFUpdate.UpdateError} when the server refuses the update otherwise (a resource it does not
     * know: {@code java.lang.Exception} "runtime_error: ... Unknown Resource"); a model that cannot be converted
     * throws "failed to set DifferenceModel" and nothing is sent.
     */
    public static native void _apply_updates(long handle, DifferenceModel model) throws Exception;

    /** Sends the model changes to {@code callback} from now on, in place of an earlier one. */
    public static native void _callback(long handle, Callback callback) throws Exception;
}
