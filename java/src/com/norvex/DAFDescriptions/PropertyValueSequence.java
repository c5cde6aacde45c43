package com.norvex.DAFDescriptions;

import java.util.ArrayList;

/**
 * The property values of a resource.
 * The typed {@code add} and {@code get} are declared here so that native code finds them by their typed
 * signatures; the inherited ones are erased to {@code Object}.
 */
public class PropertyValueSequence extends ArrayList<PropertyValue> {
    private static final long serialVersionUID = 1L;

    @Override
    public boolean add(PropertyValue element) {
        return super.add(element);
    }

    @Override
    public PropertyValue get(int index) {
        return super.get(index);
    }
}
