package com.norvex.DAIS.DataAccess.GroupEntry;

import java.util.ArrayList;

/**
 * The entries to add to a group.
 * The typed {@code add} and {@code get} are declared here so that native code finds them by their typed
 * signatures; the inherited ones are erased to {@code Object}.
 */
public class Descriptions extends ArrayList<Description> {
    private static final long serialVersionUID = 1L;

    @Override
    public boolean add(Description element) {
        return super.add(element);
    }

    @Override
    public Description get(int index) {
        return super.get(index);
    }
}
