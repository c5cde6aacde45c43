package com.norvex.DAIS;

import com.norvex.ZEB.ClientConnErrorHandler;
import com.norvex.ZEB.ClientConnRestoreHandler;

/**
 * A historical data server object of the native library, reached through its handle: a plain client object of one
 * bus server, or an aggregated server made of several. Methods that must tell the two apart take the
 * {@code aggregated} flag, true for a handle from {@link #_GetPYLAggregatedTSDAObject}. The bus parameters are
 * those of {@link HSDAObject}: the first server object of the process sets them.
 *
 * <p>Failures: every method throws {@code java.lang.Exception} whose text is the kind of the library's error
 * ("runtime_error: ", "invalid_argument: ", "Exception: " or "Unknown Exception: "), the native's export name, ": "
 * and the library's message, unless a more specific class is named below; a handle that is unknown or already
 * destroyed throws as well.
 */
public final class TSDAObject {
    private TSDAObject() {
    }

    /**
     * Connects to one bus server ({@code serviceId}, the queue {@code servicePath}) and waits for the connection
     * (TSDA_WAIT of HOLTAR.ini, 30 s unless set); the handle of the new server object, 0 when it could not connect
     * (the reason, with the service, queue and broker waited for, in the bridge's log, which has a file only after
     * {@code LogControl._initFileLog(0, ...)}, {@link com.norvex.common.LogControl}).
     */
    public static native long _GetPYLTSDAObject(String initialContext, int authType, String authParam,
            String serviceId, String servicePath, String userName, String password, String clientUser)
            throws Exception;

    /**
     * Opens the aggregated server of the application {@code applicationName} (its current model pair) of the
     * mapping database {@code dataSource} for a client user; the handle of its server object. When it cannot be
     * opened the exception's text is empty and the reason is in the library's log. Its items are named
     * {@code IECTC57PhysicalModel:URI:PropName} or by their two identifiers.
     */
    public static native long _GetPYLAggregatedTSDAObject(String initialContext, int authType, String authParam,
            String applicationName, String dataSource, String dbUser, String dbPassword, String userName,
            String password, String clientUser) throws Exception;

    /**
     * Whether the plain server object is connected: true when it holds both its bus session and its broker
     * connection. Only for a handle of {@link #_GetPYLTSDAObject}: an aggregated handle is refused and throws
     * {@code java.lang.Exception} "runtime_error: Java_com_norvex_DAIS_TSDAObject__1validState: Invalid handle:
     * TSDAObject", as it is by {@link #_SetConnErrorHandler} and {@link #_SetConnRestoreHandler}.
     */
    public static native boolean _validState(long handle) throws Exception;

    /**
     * Subscribes a handler to connection losses; the handler's handle, for {@link #_DestroyTSDAObject}. Plain
     * server objects only: an aggregated handle throws "Invalid handle: TSDAObject".
     */
    public static native long _SetConnErrorHandler(long handle, ClientConnErrorHandler handler) throws Exception;

    /**
     * Subscribes a handler to connection restores; the handler's handle, for {@link #_DestroyTSDAObject}. When the
     * object is connected ({@link #_validState} true) the handler is called once at once, on the calling thread, before
     * this method returns; later restores call it on a thread of the library. Plain server objects only: an
     * aggregated handle throws "Invalid handle: TSDAObject".
     */
    public static native long _SetConnRestoreHandler(long handle, ClientConnRestoreHandler handler) throws Exception;

    /** Opens a historical session; the handle of a {@link com.norvex.DAIS.HDA.Session}. */
    public static native long _create_historical_data_access_session(boolean aggregated, long handle, String name)
            throws Exception;

    /** Removes the two handlers (0 where none was set) and destroys the server object. */
    public static native void _DestroyTSDAObject(boolean aggregated, long handle, long errorHandler,
            long restoreHandler) throws Exception;
}
