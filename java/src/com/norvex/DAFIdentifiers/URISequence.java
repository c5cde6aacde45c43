package com.norvex.DAFIdentifiers;

import java.util.ArrayList;

/**
 * An ordered list of resource URIs.
 * The typed {@code add} and {@code get} are declared here so that native code finds them by their typed
 * signatures; the inherited ones are erased to {@code Object}.
 */
public class URISequence extends ArrayList<String> {
    private static final long serialVersionUID = 1L;

    @Override
    public boolean add(String element) {
        return super.add(element);
    }

    @Override
    public String get(int index) {
        return super.get(index);
    }
}
