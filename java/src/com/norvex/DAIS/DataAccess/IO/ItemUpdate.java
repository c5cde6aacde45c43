package com.norvex.DAIS.DataAccess.IO;

import com.norvex.DAFDescriptions.SimpleValue;

/** A value to write to one item. */
public class ItemUpdate {
    private long server_handle;
    private SimpleValue value;

    public long getServer_handle() {
        return server_handle;
    }

    public void setServer_handle(long server_handle) {
        this.server_handle = server_handle;
    }

    public SimpleValue getValue() {
        return value;
    }

    public void setValue(SimpleValue value) {
        this.value = value;
    }
}
