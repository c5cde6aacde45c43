package com.norvex.DAIS.HDA;

import java.util.ArrayList;

/**
 * The historical values of one item.
 * The typed {@code add} and {@code get} are declared here so that native code finds them by their typed
 * signatures; the inherited ones are erased to {@code Object}.
 */
public class Values extends ArrayList<Value> {
    private static final long serialVersionUID = 1L;

    @Override
    public boolean add(Value element) {
        return super.add(element);
    }

    @Override
    public Value get(int index) {
        return super.get(index);
    }
}
