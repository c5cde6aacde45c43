package com.norvex.DAIS.HDA;

/** The handles of an item registered on a historical session. */
public class Description {
    private long server_handle;
    private long client_handle;

    public long getServer_handle() {
        return server_handle;
    }

    public void setServer_handle(long server_handle) {
        this.server_handle = server_handle;
    }

    public long getClient_handle() {
        return client_handle;
    }

    public void setClient_handle(long client_handle) {
        this.client_handle = client_handle;
    }
}
