package com.norvex.DAIS.HDA.ValueIO;

import com.norvex.DAIS.HDA.Value;

/** A historical value to insert or replace for one item. */
public class Update {
    private long server_handle;
    private Value item_value;

    public long getServer_handle() {
        return server_handle;
    }

    public void setServer_handle(long server_handle) {
        this.server_handle = server_handle;
    }

    public Value getItem_value() {
        return item_value;
    }

    public void setItem_value(Value item_value) {
        this.item_value = item_value;
    }
}
