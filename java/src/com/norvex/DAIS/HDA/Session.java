package com.norvex.DAIS.HDA;

import com.norvex.DAIS.ItemErrors;

/**
 * A historical session, reached through its handle: the items registered on it. Methods given an {@code errors}
 * collection empty it and fill it with the item errors of the call.
 *
 * <p>Failures: every method throws {@code java.lang.Exception} whose text is the kind of the library's error
 * ("runtime_error: ", "invalid_argument: ", "Exception: " or "Unknown Exception: "), the native's export name, ": "
 * and the library's message, unless a more specific class is named below; a handle that is unknown or already
 * destroyed throws as well.
 */
public final class Session {
    private Session() {
    }

    /** The handle of the session's {@link com.norvex.DAIS.HDA.ValueIO.Home}. */
    public static native long _item_value_home(long handle) throws Exception;

    /** Removes the items of the server handles from the session. */
    public static native void _remove(long handle, long[] serverHandles, ItemErrors errors) throws Exception;

    /**
     * Registers items on the session, each named by a {@code ServerItemIdentification} (type 1 by path name with the
     * zero {@code ItemID}, type 0 by its two identifiers) with a client handle of the caller's; a description with
     * its server handle for each item registered, the refused ones in {@code errors}.
     */
    public static native Descriptions _create(long handle, SetUps setUps, ItemErrors errors) throws Exception;

    /** Ends the session and frees its handle. */
    public static native void _destroy(long handle) throws Exception;
}
