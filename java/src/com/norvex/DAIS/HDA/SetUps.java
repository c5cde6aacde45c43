package com.norvex.DAIS.HDA;

import java.util.ArrayList;

/**
 * The items to register on a historical session.
 * The typed {@code add} and {@code get} are declared here so that native code finds them by their typed
 * signatures; the inherited ones are erased to {@code Object}.
 */
public class SetUps extends ArrayList<SetUp> {
    private static final long serialVersionUID = 1L;

    @Override
    public boolean add(SetUp element) {
        return super.add(element);
    }

    @Override
    public SetUp get(int index) {
        return super.get(index);
    }
}
