package com.norvex.DAIS.HDA.ValueIO;

import java.util.ArrayList;

/**
 * Historical values to insert or replace.
 * The typed {@code add} and {@code get} are declared here so that native code finds them by their typed
 * signatures; the inherited ones are erased to {@code Object}.
 */
public class Updates extends ArrayList<Update> {
    private static final long serialVersionUID = 1L;

    @Override
    public boolean add(Update element) {
        return super.add(element);
    }

    @Override
    public Update get(int index) {
        return super.get(index);
    }
}
