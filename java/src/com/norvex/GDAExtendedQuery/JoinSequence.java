package com.norvex.GDAExtendedQuery;

import java.util.ArrayList;

/**
 * The joins of an extended join query.
 * The typed {@code add} and {@code get} are declared here so that native code finds them by their typed
 * signatures; the inherited ones are erased to {@code Object}.
 */
public class JoinSequence extends ArrayList<Join> {
    private static final long serialVersionUID = 1L;

    @Override
    public boolean add(Join element) {
        return super.add(element);
    }

    @Override
    public Join get(int index) {
        return super.get(index);
    }
}
