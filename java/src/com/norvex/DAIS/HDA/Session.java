package com.norvex.DAIS.HDA;

import com.norvex.DAIS.ItemErrors;

/**
 * A historical session, reached through its handle: the items registered on it. Methods given an {@code errors}
 * collection empty it and fill it with the item errors of the call.
 */
public final class Session {
    private Session() {
    }

    /** The handle of the session's {@link com.norvex.DAIS.HDA.ValueIO.Home}. */
    public static native long _item_value_home(long handle) throws Exception;

    public static native void _remove(long handle, long[] serverHandles, ItemErrors errors) throws Exception;

    public static native Descriptions _create(long handle, SetUps setUps, ItemErrors errors) throws Exception;

    /** Ends the session and frees its handle. */
    public static native void _destroy(long handle) throws Exception;
}
