package com.norvex.GDAFilteredQuery;

import java.util.ArrayList;

/**
 * The child nodes of an operator node.
 * The typed {@code add} and {@code get} are declared here so that native code finds them by their typed
 * signatures; the inherited ones are erased to {@code Object}.
 */
public class FilterNodes extends ArrayList<FilterNode> {
    private static final long serialVersionUID = 1L;

    @Override
    public boolean add(FilterNode element) {
        return super.add(element);
    }

    @Override
    public FilterNode get(int index) {
        return super.get(index);
    }
}
