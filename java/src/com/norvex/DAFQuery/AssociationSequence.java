package com.norvex.DAFQuery;

import java.util.ArrayList;

/**
 * A path of associations.
 * The typed {@code add} and {@code get} are declared here so that native code finds them by their typed
 * signatures; the inherited ones are erased to {@code Object}.
 */
public class AssociationSequence extends ArrayList<Association> {
    private static final long serialVersionUID = 1L;

    @Override
    public boolean add(Association element) {
        return super.add(element);
    }

    @Override
    public Association get(int index) {
        return super.get(index);
    }
}
