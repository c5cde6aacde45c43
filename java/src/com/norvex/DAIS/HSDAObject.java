package com.norvex.DAIS;

import com.norvex.ZEB.ClientConnErrorHandler;
import com.norvex.ZEB.ClientConnRestoreHandler;

/**
 * A real-time data server object of the native library, reached through its handle: a plain client object of one
 * bus server, or an aggregated server made of several. Methods that must tell the two apart take the
 * {@code aggregated} flag, true for a handle from {@link #_GetPYLAggregatedHSDAObject}.
 *
 * <p>The bus parameters ({@code initialContext}: the broker's provider URL, {@code amqp://HOST:PORT},
 * {@code inproc://NAME} or {@code file://PATH}; {@code authType} 0 none, 1 with the mediation queue in
 * {@code authParam}, 2 with the user-access file in {@code authParam}; the broker's {@code userName} and
 * {@code password}) are taken from the first server object of the process; later ones do not change them.
 *
 * <p>Failures: every method throws {@code java.lang.Exception} whose text is the kind of the library's error
 * ("runtime_error: ", "invalid_argument: ", "Exception: " or "Unknown Exception: "), the native's export name, ": "
 * and the library's message, unless a more specific class is named below; a handle that is unknown or already
 * destroyed throws as well.
 */
public final class HSDAObject {
    private HSDAObject() {
    }

    /**
     * Connects to one bus server, the service {@code serviceId} (its id as the registrar lists it) whose session
     * manager listens on the queue {@code servicePath}, and waits for the connection (HSDA_WAIT of HOLTAR.ini,
     * 60 s unless set); the handle of the new server object.
     *
     * <p>A failed wait throws {@code java.lang.Exception} whose message ends with "Can't connect to HSDA Server - Wait
     * timed out" or "Can't connect to HSDA Server - Wait Failure", after the kinds and names of the native and of the
     * bridge's connect ("runtime_error: Java_com_norvex_DAIS_HSDAObject__1GetPYLHSDAObject: runtime_error:
     * initPYLHSDAZeb: "): compare with {@code endsWith}, not {@code equals}.
     * <ul>
     * <li>"Wait timed out" comes after the whole wait: a broker that cannot be reached or refuses the login (tried again
     * every 30 s meanwhile), or no session manager answering on {@code servicePath} when the wait is 60 s or
     * shorter;</li>
     * <li>"Wait Failure" comes from a connection error or a cancel during the wait: a session request that failed
     * (no answer on {@code servicePath} within 60 s, when the wait is longer), or at once a {@code serviceId} that the
     * registrar does not know, given with an empty {@code servicePath} (with a queue given the registrar is not
     * asked).</li>
     * </ul>
     * The bridge's log names the service, the queue and the broker it waited for; "ZEBError.log" names a broker that
     * cannot be reached or refuses the login. Both need a {@link com.norvex.common.LogControl} call first: the bridge's
     * log has a file only after {@code LogControl._initFileLog(0, ...)}, "ZEBError.log" after any LogControl call.
     */
    public static native long _GetPYLHSDAObject(String initialContext, int authType, String authParam,
            String serviceId, String servicePath, String userName, String password, String clientUser)
            throws Exception;

    /**
     * Opens the aggregated server of the model pair {@code modelPairName} of the mapping database
     * {@code dataSource} ({@code sqlite:PATH} for a file, otherwise a PostgreSQL connection text with
     * {@code dbUser} and {@code dbPassword}) for the client user {@code clientUser}; the handle of its server object.
     * Its items are named {@code IECTC57PhysicalModel/URI/PropName} or by their two identifiers.
     */
    public static native long _GetPYLAggregatedHSDAObject(String initialContext, int authType, String authParam,
            String modelPairName, String dataSource, String dbUser, String dbPassword, String userName,
            String password, String clientUser) throws Exception;

    /**
     * Whether the plain server object is connected: true when it holds both its bus session and its broker
     * connection. Only for a handle of {@link #_GetPYLHSDAObject}: an aggregated handle is refused and throws
     * {@code java.lang.Exception} "runtime_error: Java_com_norvex_DAIS_HSDAObject__1validState: Invalid handle:
     * HSDAObject", as it is by {@link #_SetConnErrorHandler} and {@link #_SetConnRestoreHandler}.
     */
    public static native boolean _validState(long handle) throws Exception;

    /** The server's status (vendor text, version, state: {@link ServerStatus#getServer_state()}). */
    public static native ServerStatus _status(boolean aggregated, long handle) throws Exception;

    /**
     * Subscribes a handler to connection losses; the handler's handle, for {@link #_DestroyHSDAObject}. Plain
     * server objects only: an aggregated handle throws "Invalid handle: HSDAObject".
     */
    public static native long _SetConnErrorHandler(long handle, ClientConnErrorHandler handler) throws Exception;

    /**
     * Subscribes a handler to connection restores; the handler's handle, for {@link #_DestroyHSDAObject}. When the
     * object is connected ({@link #_validState} true) the handler is called once at once, on the calling thread, before
     * this method returns; later restores call it on a thread of the library. Plain server objects only: an
     * aggregated handle throws "Invalid handle: HSDAObject".
     */
    public static native long _SetConnRestoreHandler(long handle, ClientConnRestoreHandler handler) throws Exception;

    /** Opens a data-access session; the handle of a {@link com.norvex.DAIS.DataAccess.Session}. */
    public static native long _create_data_access_session(boolean aggregated, long handle, String name)
            throws Exception;

    /** Removes the two handlers (0 where none was set) and destroys the server object. */
    public static native void _DestroyHSDAObject(boolean aggregated, long handle, long errorHandler,
            long restoreHandler) throws Exception;
}
