package com.norvex.DAIS.DataAccess.GroupEntry;

import java.util.ArrayList;

/**
 * The results of adding or validating group entries.
 * The typed {@code add} and {@code get} are declared here so that native code finds them by their typed
 * signatures; the inherited ones are erased to {@code Object}.
 */
public class Results extends ArrayList<Result> {
    private static final long serialVersionUID = 1L;

    @Override
    public boolean add(Result element) {
        return super.add(element);
    }

    @Override
    public Result get(int index) {
        return super.get(index);
    }
}
