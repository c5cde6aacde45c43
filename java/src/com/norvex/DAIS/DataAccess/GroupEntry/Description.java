package com.norvex.DAIS.DataAccess.GroupEntry;

import com.norvex.DAIS.ServerItemIdentification;

/** The description of one entry to add to a group. */
public class Description {
    private ServerItemIdentification server_item_id;
    private String access_path;
    private long client_handle;
    private int requested_data_type;
    private boolean active;

    public ServerItemIdentification getServer_item_id() {
        return server_item_id;
    }

    public void setServer_item_id(ServerItemIdentification server_item_id) {
        this.server_item_id = server_item_id;
    }

    public String getAccess_path() {
        return access_path;
    }

    public void setAccess_path(String access_path) {
        this.access_path = access_path;
    }

    public long getClient_handle() {
        return client_handle;
    }

    public void setClient_handle(long client_handle) {
        this.client_handle = client_handle;
    }

    public int getRequested_data_type() {
        return requested_data_type;
    }

    public void setRequested_data_type(int requested_data_type) {
        this.requested_data_type = requested_data_type;
    }

    public boolean isActive() {
        return active;
    }

    public void setActive(boolean active) {
        this.active = active;
    }
}
