package com.norvex.DAIS;

/** The error of one item of a request: its code, handles, path name and reason. */
public class ItemError {
    private int err;
    private long client_handle;
    private long server_handle;
    private String pathname;
    private String reason;

    public int getErr() {
        return err;
    }

    public void setErr(int err) {
        this.err = err;
    }

    public long getClient_handle() {
        return client_handle;
    }

    public void setClient_handle(long client_handle) {
        this.client_handle = client_handle;
    }

    public long getServer_handle() {
        return server_handle;
    }

    public void setServer_handle(long server_handle) {
        this.server_handle = server_handle;
    }

    public String getPathname() {
        return pathname;
    }

    public void setPathname(String pathname) {
        this.pathname = pathname;
    }

    public String getReason() {
        return reason;
    }

    public void setReason(String reason) {
        this.reason = reason;
    }
}
