package com.norvex.DAIS.DataAccess.IO;

import java.util.ArrayList;

/**
 * The states of several items.
 * The typed {@code add} and {@code get} are declared here so that native code finds them by their typed
 * signatures; the inherited ones are erased to {@code Object}.
 */
public class ItemStates extends ArrayList<ItemState> {
    private static final long serialVersionUID = 1L;

    @Override
    public boolean add(ItemState element) {
        return super.add(element);
    }

    @Override
    public ItemState get(int index) {
        return super.get(index);
    }
}
