package com.norvex.DAFDescriptions;

/** A model value: its type code and the member of the value union that the code selects. */
public class SimpleValue {
    private int type;
    private SimpleValue_tagV v;

    public int getType() {
        return type;
    }

    public void setType(int type) {
        this.type = type;
    }

    public SimpleValue_tagV getV() {
        return v;
    }

    public void setV(SimpleValue_tagV v) {
        this.v = v;
    }
}
