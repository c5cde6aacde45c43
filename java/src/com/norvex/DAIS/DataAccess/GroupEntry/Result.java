package com.norvex.DAIS.DataAccess.GroupEntry;

/** The result of adding or validating one group entry. */
public class Result {
    private long server_handle;
    private long client_handle;
    private int access_rights;
    private int canonical_data_type;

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

    public int getAccess_rights() {
        return access_rights;
    }

    public void setAccess_rights(int access_rights) {
        this.access_rights = access_rights;
    }

    public int getCanonical_data_type() {
        return canonical_data_type;
    }

    public void setCanonical_data_type(int canonical_data_type) {
        this.canonical_data_type = canonical_data_type;
    }
}
