package com.norvex.DAIS.HDA.ValueIO;

import java.util.ArrayList;

/**
 * The items and aggregates of a processed read.
 * The typed {@code add} and {@code get} are declared here so that native code finds them by their typed
 * signatures; the inherited ones are erased to {@code Object}.
 */
public class ProcessedRefs extends ArrayList<ProcessedRef> {
    private static final long serialVersionUID = 1L;

    @Override
    public boolean add(ProcessedRef element) {
        return super.add(element);
    }

    @Override
    public ProcessedRef get(int index) {
        return super.get(index);
    }
}
