package com.norvex.GDAExtendedQuery;

import com.norvex.DAFDescriptions.ResourceDescriptionSequence;
import java.util.ArrayList;

/**
 * The rows of a join query, one description sequence per row.
 * The typed {@code add} and {@code get} are declared here so that native code finds them by their typed
 * signatures; the inherited ones are erased to {@code Object}.
 */
public class ResourceDescriptionSequences extends ArrayList<ResourceDescriptionSequence> {
    private static final long serialVersionUID = 1L;

    @Override
    public boolean add(ResourceDescriptionSequence element) {
        return super.add(element);
    }

    @Override
    public ResourceDescriptionSequence get(int index) {
        return super.get(index);
    }
}
