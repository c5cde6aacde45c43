package com.norvex.DAIS;

import com.norvex.ZEB.ClientConnErrorHandler;
import com.norvex.ZEB.ClientConnRestoreHandler;

/**
 * A historical data server object of the native library, reached through its handle: a plain client object of one
 * bus server, or an aggregated server made of several. Methods that must tell the two apart take the
 * {@code aggregated} flag, true for a handle from {@link #_GetPYLAggregatedTSDAObject}.
 */
public final class TSDAObject {
    private TSDAObject() {
    }

    /** Connects to one bus server; the handle of the new server object, 0 when it could not connect. */
    public static native long _GetPYLTSDAObject(String initialContext, int authType, String authParam,
            String serviceId, String servicePath, String userName, String password, String clientUser)
            throws Exception;

    /** Opens the aggregated server of an application for a client user; the handle of its server object. */
    public static native long _GetPYLAggregatedTSDAObject(String initialContext, int authType, String authParam,
            String applicationName, String dataSource, String dbUser, String dbPassword, String userName,
            String password, String clientUser) throws Exception;

    public static native boolean _validState(long handle) throws Exception;

    /** Subscribes a handler to connection losses; the handler's handle, for {@link #_DestroyTSDAObject}. */
    public static native long _SetConnErrorHandler(long handle, ClientConnErrorHandler handler) throws Exception;

    /** Subscribes a handler to connection restores; the handler's handle, for {@link #_DestroyTSDAObject}. */
    public static native long _SetConnRestoreHandler(long handle, ClientConnRestoreHandler handler) throws Exception;

    /** Opens a historical session; the handle of a {@link com.norvex.DAIS.HDA.Session}. */
    public static native long _create_historical_data_access_session(boolean aggregated, long handle, String name)
            throws Exception;

    /** Removes the two handlers (0 where none was set) and destroys the server object. */
    public static native void _DestroyTSDAObject(boolean aggregated, long handle, long errorHandler,
            long restoreHandler) throws Exception;
}
