package com.norvex.DAIS.HDA.ValueIO;

import com.norvex.DAIS.HDA.TimeInterval;
import com.norvex.DAIS.ItemErrors;

/**
 * The reads and updates of the historical values of a session, reached through its handle. Methods given an
 * {@code errors} collection empty it and fill it with the item errors of the call.
 *
 * <p>Failures: every method throws {@code java.lang.Exception} whose text is the kind of the library's error
 * ("runtime_error: ", "invalid_argument: ", "Exception: " or "Unknown Exception: "), the native's export name, ": "
 * and the library's message, unless a more specific class is named below; a handle that is unknown or already
 * destroyed throws as well.
 */
public final class Home {
    private Home() {
    }

    /**
     * Reads the stored values of the items (server handles of {@link com.norvex.DAIS.HDA.Session#_create}) in the
     * interval, at most {@code maxValues} each (0: all; only the low 32 bits count), with the values just outside the
     * interval when {@code bounds} is true; a {@code TimeSeries} item per item read.
     */
    public static native TimeSeries _sync_read_raw(long handle, TimeInterval interval, long maxValues,
            boolean bounds, long[] serverHandles, ItemErrors errors) throws Exception;

    /**
     * Reads aggregates of the items over intervals of {@code resampleSeconds}: each {@code ProcessedRef} names an
     * item's server handle and an aggregate id of the server's catalogue (for example 3, the average).
     */
    public static native TimeSeries _sync_read_processed(long handle, TimeInterval interval, long resampleSeconds,
            ProcessedRefs refs, ItemErrors errors) throws Exception;

    /** Inserts values where none is stored yet; the errors per item. */
    public static native ItemErrors _sync_insert(long handle, Updates updates) throws Exception;

    /** Replaces stored values; the errors per item. */
    public static native ItemErrors _sync_replace(long handle, Updates updates) throws Exception;

    /** Inserts or replaces values; the errors per item. */
    public static native ItemErrors _sync_insert_replace(long handle, Updates updates) throws Exception;
}
