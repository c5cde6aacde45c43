package com.norvex.GDAFilteredQuery;

import com.norvex.DAFDescriptions.SimpleValue;

/** A constant value, as an operand of a filter. */
public class ValueFilterNode {
    private SimpleValue value;

    public SimpleValue getValue() {
        return value;
    }

    public void setValue(SimpleValue value) {
        this.value = value;
    }
}
