package com.norvex.DAIS.DataAccess;

/** A data-access session of a real-time data server, reached through its handle. */
public final class Session {
    private Session() {
    }

    /** The handle of the session's {@link com.norvex.DAIS.DataAccess.Group.Home}; the same on every call. */
    public static native long _group_home(long handle) throws Exception;

    /** Ends the session and frees its handle. */
    public static native void _destroy(long handle) throws Exception;
}
