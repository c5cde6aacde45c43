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
 * <p>Failures: the model server's own errors arrive as their classes: {@link com.norvex.DAFQuery.UnknownResource}
 * (a resource the model does not hold), {@link com.norvex.DAFQuery.QueryError} (a query the server refused),
 * {@link com.norvex.DAFIdentifiers.LookupError} (a URI or identifier that cannot be resolved),
 * {@link com.norvex.DAFUpdate.PreconditionFailed} and {@link com.norvex.DAFUpdate.UpdateError} (of
 * {@code _apply_updates}); every other failure throws {@code java.lang.Exception} whose text is the kind of the
 * library's error ("runtime_error: " and so on), the native's export name, ": " and the library's message; a handle
 * that is unknown or already destroyed throws as well. The factories return 0 when they cannot connect (GDA_WAIT of
 * HOLTAR.ini, 60 s unless set), the reason, with the service, queue and broker waited for, in the error log.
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

    public static native boolean _validState(long handle) throws Exception;

    /** Subscribes a handler to connection losses; the handler's handle, for {@link #_DestroyExtendedGDAObject}. */
    public static native long _setConnErrorHandler(long handle, ClientConnErrorHandler handler) throws Exception;

    /** Subscribes a handler to connection restores; the handler's handle, for {@link #_DestroyExtendedGDAObject}. */
    public static native long _setConnRestoreHandler(long handle, ClientConnRestoreHandler handler)
            throws Exception;

    /** Removes the two handlers (0 where none was set) and destroys the server object. */
    public static native void _DestroyExtendedGDAObject(long handle, long errorHandler, long restoreHandler)
            throws Exception;

    /** The model version the server holds now. */
    public static native long _current_version(long handle) throws Exception;

    public static native ResourceIDSequence _create_resource_ids(long handle, ResourceID prototype, int count)
            throws Exception;

    public static native URISequence _get_uris(long handle, ResourceIDSequence ids) throws Exception;

    public static native ResourceIDSequence _get_resource_ids(long handle, URISequence uris) throws Exception;

    public static native ResourceDescription _get_values(long handle, ResourceID resource,
            ResourceIDSequence properties) throws Exception;

    public static native ResourceDescriptionIterator _get_extent_values(long handle, ResourceIDSequence properties,
            ResourceID classId) throws Exception;

    public static native ResourceDescriptionIterator _get_related_values(long handle, ResourceIDSequence properties,
            Association association, ResourceID source) throws Exception;

    /** {@code tail} is emptied and filled with the associations the server reports. */
    public static native ResourceDescriptionIterator _get_descendent_values(long handle,
            ResourceIDSequence properties, AssociationSequence path, ResourceIDSequence sources,
            AssociationSequence tail) throws Exception;

    public static native ResourceDescriptionIterator _get_filtered_extent_values(long handle,
            ResourceIDSequence properties, ResourceID classId, FilterNode filter) throws Exception;

    public static native ResourceDescriptionIterator _get_filtered_related_values(long handle,
            ResourceIDSequence properties, Association association, ResourceID source, FilterNode filter)
            throws Exception;

    public static native ResourceDescriptionSequenceIterator _get_join_values(long handle, JoinSequence joins,
            FilterNode filter) throws Exception;

    public static native void _apply_updates(long handle, DifferenceModel model) throws Exception;

    /** Sends the model changes to {@code callback} from now on, in place of an earlier one. */
    public static native void _callback(long handle, Callback callback) throws Exception;
}
