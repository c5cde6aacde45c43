package com.norvex.DAFDescriptions;

/**
 * The results of a model query, held by the model server and fetched in batches. The library makes the iterator
 * around its native handle; {@link #release} gives the handle back and must be called once the results are read or
 * no longer wanted.
 */
public final class ResourceDescriptionIterator {
    private long handle;

    public ResourceDescriptionIterator(long handle) {
        this.handle = handle;
    }

    /** The native handle; 0 once released. */
    public long getHandle() {
        return handle;
    }

    /** How many results the server still holds. */
    public long maxLeft() throws Exception {
        return max_left(handle);
    }

    /**
     * Replaces the content of {@code batch} with up to {@code count} further results; true when more follow, false
     * when this batch was the last.
     */
    public boolean nextN(long count, ResourceDescriptionSequence batch) throws Exception {
        return next_n(handle, count, batch);
    }

    /** Ends the query on the server if it is still open and frees the handle; a second call does nothing. */
    public void release() throws Exception {
        if (handle != 0) {
            destroy(handle);
            handle = 0;
        }
    }

    /** {@link #maxLeft} on the iterator's handle: 0 once the last batch was fetched. */
    public static native long max_left(long handle) throws Exception;

    /**
     * {@link #nextN} on the iterator's handle: only the low 32 bits of {@code count} count; after the last batch it
     * returns false and leaves {@code batch} empty.
     */
    public static native boolean next_n(long handle, long count, ResourceDescriptionSequence batch) throws Exception;

    /**
     * Ends the query on the server if it is still open and frees the handle; a later call with that handle throws
     * "Invalid handle: ResourceDescriptionIteratorSP".
     */
    public static native void destroy(long handle) throws Exception;
}
