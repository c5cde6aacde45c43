package com.norvex.DAIS.HDA.ValueIO;

import com.norvex.DAIS.HDA.TimeInterval;
import com.norvex.DAIS.ItemErrors;

/**
 * The reads and updates of the historical values of a session, reached through its handle. Methods given an
 * {@code errors} collection empty it and fill it with the item errors of the call.
 */
public final class Home {
    private Home() {
    }

    /** Reads the stored values of the items, at most {@code maxValues} each, with the bounding values if asked. */
    public static native TimeSeries _sync_read_raw(long handle, TimeInterval interval, long maxValues,
            boolean bounds, long[] serverHandles, ItemErrors errors) throws Exception;

    /** Reads aggregates of the items over intervals of {@code resampleSeconds}. */
    public static native TimeSeries _sync_read_processed(long handle, TimeInterval interval, long resampleSeconds,
            ProcessedRefs refs, ItemErrors errors) throws Exception;

    public static native ItemErrors _sync_insert(long handle, Updates updates) throws Exception;

    public static native ItemErrors _sync_replace(long handle, Updates updates) throws Exception;

    public static native ItemErrors _sync_insert_replace(long handle, Updates updates) throws Exception;
}
