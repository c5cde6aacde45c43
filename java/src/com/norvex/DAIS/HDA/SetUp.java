package com.norvex.DAIS.HDA;

import com.norvex.DAIS.ServerItemIdentification;

/** An item to register on a historical session. */
public class SetUp {
    private ServerItemIdentification server_id;
    private long client_handle;

    public ServerItemIdentification getServer_id() {
        return server_id;
    }

    public void setServer_id(ServerItemIdentification server_id) {
        this.server_id = server_id;
    }

    public long getClient_handle() {
        return client_handle;
    }

    public void setClient_handle(long client_handle) {
        this.client_handle = client_handle;
    }
}
