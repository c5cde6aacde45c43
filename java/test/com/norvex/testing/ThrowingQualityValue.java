package com.norvex.testing;

import com.norvex.DAIS.HDA.Value;
import com.norvex.DAIS.Quality;

/** A historical value whose quality cannot be read, for the bridge's failure tests. */
public final class ThrowingQualityValue extends Value {
    @Override
    public Quality getQuality() {
        throw new IllegalStateException("quality refused");
    }
}
