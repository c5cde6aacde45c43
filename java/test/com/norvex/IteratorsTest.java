package com.norvex;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.norvex.DAFDescriptions.ResourceDescriptionIterator;
import com.norvex.GDAExtendedQuery.ResourceDescriptionSequenceIterator;
import org.junit.jupiter.api.Test;

/** The description iterators keep the native handle they are made with, all 64 bits of it. */
class IteratorsTest {
    private static final long[] HANDLES = {1L, 0x7fff_ffff_ffffL, 0x8000_0000L, -8L, Long.MIN_VALUE};

    @Test
    void theHandleGivenToTheConstructorIsKept() {
        for (long handle : HANDLES) {
            assertEquals(handle, new ResourceDescriptionIterator(handle).getHandle());
            assertEquals(handle, new ResourceDescriptionSequenceIterator(handle).getHandle());
        }
    }

    @Test
    void releasingAnIteratorWithoutAHandleCallsNothing() throws Exception {
        // No library is loaded here: a native call would fail with UnsatisfiedLinkError.
        ResourceDescriptionIterator rows = new ResourceDescriptionIterator(0);
        rows.release();
        rows.release();
        ResourceDescriptionSequenceIterator joined = new ResourceDescriptionSequenceIterator(0);
        joined.release();
        assertEquals(0, rows.getHandle());
        assertEquals(0, joined.getHandle());
    }
}
