package com.norvex.DAIS;

import java.util.ArrayList;

/**
 * The item errors of a request.
 * The typed {@code add} and {@code get} are declared here so that native code finds them by their typed
 * signatures; the inherited ones are erased to {@code Object}.
 */
public class ItemErrors extends ArrayList<ItemError> {
    private static final long serialVersionUID = 1L;

    @Override
    public boolean add(ItemError element) {
        return super.add(element);
    }

    @Override
    public ItemError get(int index) {
        return super.get(index);
    }
}
