package com.norvex.DAIS.HDA.ValueIO;

import java.util.ArrayList;

/**
 * The result of a historical read, one entry per item.
 * The typed {@code add} and {@code get} are declared here so that native code finds them by their typed
 * signatures; the inherited ones are erased to {@code Object}.
 */
public class TimeSeries extends ArrayList<TimeSeriesItem> {
    private static final long serialVersionUID = 1L;

    @Override
    public boolean add(TimeSeriesItem element) {
        return super.add(element);
    }

    @Override
    public TimeSeriesItem get(int index) {
        return super.get(index);
    }
}
