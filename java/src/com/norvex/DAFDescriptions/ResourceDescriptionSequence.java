package com.norvex.DAFDescriptions;

import java.util.ArrayList;

/**
 * An ordered list of resource descriptions.
 * The typed {@code add} and {@code get} are declared here so that native code finds them by their typed
 * signatures; the inherited ones are erased to {@code Object}.
 */
public class ResourceDescriptionSequence extends ArrayList<ResourceDescription> {
    private static final long serialVersionUID = 1L;

    @Override
    public boolean add(ResourceDescription element) {
        return super.add(element);
    }

    @Override
    public ResourceDescription get(int index) {
        return super.get(index);
    }
}
