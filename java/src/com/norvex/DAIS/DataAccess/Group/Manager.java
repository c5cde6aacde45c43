package com.norvex.DAIS.DataAccess.Group;

import com.norvex.DAIS.DataAccess.GroupEntry.Descriptions;
import com.norvex.DAIS.DataAccess.GroupEntry.Results;
import com.norvex.DAIS.DataAccess.IO.Callback;
import com.norvex.DAIS.DataAccess.IO.ItemStates;
import com.norvex.DAIS.DataAccess.IO.ItemUpdates;
import com.norvex.DAIS.ItemErrors;

/**
 * A data-access group, reached through its handle: its entries, reads and writes, and the callback that receives
 * its value changes and completions. A read source is 0 for the cache (the group's last values) and 1 for the device
 * (a read sent to the server); no other source is read. Methods given an {@code errors} collection empty it and fill
 * it with the item errors of the call, whose codes and reasons {@link com.norvex.DAIS.ItemError#getErr()} lists.
 *
 * <p>Failures: every method throws {@code java.lang.Exception} whose text is the kind of the library's error
 * ("runtime_error: ", "invalid_argument: ", "Exception: " or "Unknown Exception: "), the native's export name, ": "
 * and the library's message, unless a more specific class is named below; a handle that is unknown or already
 * destroyed throws as well.
 */
public final class Manager {
    private Manager() {
    }

    /**
     * Adds items to the group. Each description names its item by a {@code ServerItemIdentification} of type 1 (by
     * path name, with the zero {@code ItemID}) or type 0 (by the {@code ItemID}'s two resource identifiers); the
     * access path is "" and a requested data type of 0 keeps the server's type. Returns a result (server handle,
     * client handle, access rights, canonical data type) per item added; each refused item is in {@code errors}.
     */
    public static native Results _create_entries(long handle, Descriptions descriptions, ItemErrors errors)
            throws Exception;

    /** As {@link #_create_entries}, without adding the items: whether the server would accept them. */
    public static native Results _validate_entries(long handle, Descriptions descriptions, ItemErrors errors)
            throws Exception;

    /** Removes the items of the server handles; the errors of the handles that name no item. */
    public static native ItemErrors _remove_entries(long handle, long[] serverHandles) throws Exception;

    /** Activates the items: their value changes are reported again. The errors of unknown handles. */
    public static native ItemErrors _set_active_state(long handle, long[] serverHandles) throws Exception;

    /** Deactivates the items: no value changes are reported for them. The errors of unknown handles. */
    public static native ItemErrors _set_inactive_state(long handle, long[] serverHandles) throws Exception;

    /**
     * Changes the group's state; the update rate granted, at least 10 ms. Throws
     * {@link com.norvex.DAIS.DuplicateName} when another group of the session has the new name.
     */
    public static native long _set_state(long handle, State state) throws Exception;

    /**
     * Reads the items from {@code source} (0 cache, 1 device); the states of the known items, an error with code 9
     * for each other handle. The device read waits up to 60 s for the server; one left unanswered, refused as a
     * whole or not sent throws an exception whose message ends with "Request could not be executed".
     */
    public static native ItemStates _sync_read(long handle, int source, long[] serverHandles, ItemErrors errors)
            throws Exception;

    /**
     * Writes the values to the server and waits for its answer (up to 60 s); the errors per item. A write left
     * unanswered, refused as a whole or not sent throws an exception whose message ends with "Request could not be
     * executed".
     */
    public static native ItemErrors _sync_write(long handle, ItemUpdates updates) throws Exception;

    /**
     * Starts a read from {@code source} (0 cache, 1 device) whose result reaches the callback's
     * {@code on_read_complete} with {@code transactionId}; the id that cancels it, 0 (and no read) for another
     * source. Throws {@link com.norvex.DAIS.DataAccess.IO.NotConnected} when the server is not connected and
     * {@link com.norvex.DAIS.DataAccess.IO.NotActive} when the group is not active.
     */
    public static native long _async_read(long handle, long[] serverHandles, int source, int transactionId)
            throws Exception;

    /**
     * Starts a write whose result reaches the callback's {@code on_write_complete} with {@code transactionId}; the
     * id that cancels it. Throws {@link com.norvex.DAIS.DataAccess.IO.NotConnected} when the server is not connected.
     */
    public static native long _async_write(long handle, ItemUpdates updates, int transactionId) throws Exception;

    /**
     * Asks for the values of every active item from {@code source} (0 cache, 1 device) to be sent to the callback's
     * {@code on_data_change} with {@code transactionId}; the id that cancels it, 0 for another source. Throws as
     * {@link #_async_read}.
     */
    public static native long _refresh(long handle, int source, int transactionId) throws Exception;

    /** Cancels an asynchronous request; {@link com.norvex.DAIS.InvalidCancelID} for an id that names none. */
    public static native void _cancel(long handle, long cancelId) throws Exception;

    /**
     * Installs the callback of the group: the library calls it on its own threads, {@code on_data_change} with the
     * changed active items at the group's update rate (transaction id 0) or for a refresh; an exception it throws is
     * logged and dropped.
     */
    public static native void _cllbck(long handle, Callback callback) throws Exception;

    /**
     * Withdraws the callback (waiting for a call of it that is running), destroys the group and frees its handle.
     * Not to be called from within the group's own callback.
     */
    public static native void _destroy(long handle) throws Exception;
}
