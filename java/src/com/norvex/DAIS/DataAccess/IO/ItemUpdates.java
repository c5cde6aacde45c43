package com.norvex.DAIS.DataAccess.IO;

import java.util.ArrayList;

/**
 * The values to write to several items.
 * The typed {@code add} and {@code get} are declared here so that native code finds them by their typed
 * signatures; the inherited ones are erased to {@code Object}.
 */
public class ItemUpdates extends ArrayList<ItemUpdate> {
    private static final long serialVersionUID = 1L;

    @Override
    public boolean add(ItemUpdate element) {
        return super.add(element);
    }

    @Override
    public ItemUpdate get(int index) {
        return super.get(index);
    }
}
