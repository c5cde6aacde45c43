package com.norvex.DAIS.DataAccess.Group;

import com.norvex.DAIS.DataAccess.GroupEntry.Descriptions;
import com.norvex.DAIS.DataAccess.GroupEntry.Results;
import com.norvex.DAIS.DataAccess.IO.Callback;
import com.norvex.DAIS.DataAccess.IO.ItemStates;
import com.norvex.DAIS.DataAccess.IO.ItemUpdates;
import com.norvex.DAIS.ItemErrors;

/**
 * A data-access group, reached through its handle: its entries, reads and writes, and the callback that receives
 * its value changes and completions. A read source is 0 for the cache and 1 for the device. Methods given an
 * {@code errors} collection empty it and fill it with the item errors of the call.
 */
public final class Manager {
    private Manager() {
    }

    public static native Results _create_entries(long handle, Descriptions descriptions, ItemErrors errors)
            throws Exception;

    public static native Results _validate_entries(long handle, Descriptions descriptions, ItemErrors errors)
            throws Exception;

    public static native ItemErrors _remove_entries(long handle, long[] serverHandles) throws Exception;

    public static native ItemErrors _set_active_state(long handle, long[] serverHandles) throws Exception;

    public static native ItemErrors _set_inactive_state(long handle, long[] serverHandles) throws Exception;

    /** Changes the group's state; the update rate the server granted. */
    public static native long _set_state(long handle, State state) throws Exception;

    public static native ItemStates _sync_read(long handle, int source, long[] serverHandles, ItemErrors errors)
            throws Exception;

    public static native ItemErrors _sync_write(long handle, ItemUpdates updates) throws Exception;

    /** Starts a read whose result reaches the callback; the id that cancels it. */
    public static native long _async_read(long handle, long[] serverHandles, int source, int transactionId)
            throws Exception;

    /** Starts a write whose result reaches the callback; the id that cancels it. */
    public static native long _async_write(long handle, ItemUpdates updates, int transactionId) throws Exception;

    /** Asks for the values of every active item to be sent to the callback; the id that cancels it. */
    public static native long _refresh(long handle, int source, int transactionId) throws Exception;

    public static native void _cancel(long handle, long cancelId) throws Exception;

    /** Installs the callback of the group. */
    public static native void _cllbck(long handle, Callback callback) throws Exception;

    /** Withdraws the callback, destroys the group and frees its handle. */
    public static native void _destroy(long handle) throws Exception;
}
