package com.norvex.DAIS.DataAccess;

/**
 * A data-access session of a real-time data server, reached through its handle. Its groups are destroyed before it,
 * and it before its server object.
 *
 * <p>Failures: every method throws {@code java.lang.Exception} whose text is the kind of the library's error
 * ("runtime_error: ", "invalid_argument: ", "Exception: " or "Unknown Exception: "), the native's export name, ": "
 * and the library's message, unless a more specific class is named below; a handle that is unknown or already
 * destroyed throws as well.
 */
public final class Session {
    private Session() {
    }

    /** The handle of the session's {@link com.norvex.DAIS.DataAccess.Group.Home}; the same on every call. */
    public static native long _group_home(long handle) throws Exception;

    /** Ends the session and frees its handle. */
    public static native void _destroy(long handle) throws Exception;
}
