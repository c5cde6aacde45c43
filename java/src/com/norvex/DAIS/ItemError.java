package com.norvex.DAIS;

/**
 * The error of one item of a request: its code ({@link #getErr()}), the client handle of the item's entry (0 when a
 * server handle names no item of the group), the server handle, the path name where the library knows it ("" where
 * not) and the reason.
 */
public class ItemError {
    private int err;
    private long client_handle;
    private long server_handle;
    private String pathname;
    private String reason;

    /**
     * The error code. Its reason ({@link #getReason()}) is the code's text:
     * <ul>
     * <li>1 "Bad Access Rights"</li>
     * <li>2 "Unknown Item ID"</li>
     * <li>3 "Clamped"</li>
     * <li>4 "Out Of Range"</li>
     * <li>5 "Unknown Pathname"</li>
     * <li>6 "Bad Type"</li>
     * <li>7 "Unknown Access Path"</li>
     * <li>8 "Internal Server Error"</li>
     * <li>9 "Invalid Handle"</li>
     * </ul>
     * A real-time server's result code for an item of a read or write becomes one of them: 100 (clamped) 3, 200
     * (access denied) 1, 212 (out of range) 4, 216 (unknown item name) 2, 217 (unknown item path) 5, any other 8. When
     * entries are created, a path name the server does not know is refused with 5 "Unknown Pathname", and an item the
     * server's subscription refuses with 2 "Unknown Item ID". These errors give another reason, or none:
     * <ul>
     * <li>6 "No conversion between requested type and canonical type or type not supported": an entry whose requested
     * data type the item's own type cannot give;</li>
     * <li>8 "Request could not be satisfied due to internal problems": the library gave a read or write of the group
     * up, for example when its reply could not be read;</li>
     * <li>9 with the reason "": a server handle that names no item of the group, in the errors of a synchronous call
     * (in a completion's errors its reason is "Invalid Item Handle").</li>
     * </ul>
     * Historical calls fill the same record with their own codes and texts, for example 9 "Invalid Server Handle" for
     * a handle that the session did not give out.
     */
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
