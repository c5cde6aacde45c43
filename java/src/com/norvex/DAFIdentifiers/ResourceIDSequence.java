package com.norvex.DAFIdentifiers;

import java.util.ArrayList;

/**
 * An ordered list of resource identifiers.
 * The typed {@code add} and {@code get} are declared here so that native code finds them by their typed
 * signatures; the inherited ones are erased to {@code Object}.
 */
public class ResourceIDSequence extends ArrayList<ResourceID> {
    private static final long serialVersionUID = 1L;

    @Override
    public boolean add(ResourceID element) {
        return super.add(element);
    }

    @Override
    public ResourceID get(int index) {
        return super.get(index);
    }
}
