package com.norvex.DAIS;

/** The quality of a value: the OPC DA quality word and a user quality word, each an unsigned 32-bit number. */
public class Quality {
    private long opc_quality;
    private long user_quality;

    public long getOpc_quality() {
        return opc_quality;
    }

    public void setOpc_quality(long opc_quality) {
        this.opc_quality = opc_quality;
    }

    public long getUser_quality() {
        return user_quality;
    }

    public void setUser_quality(long user_quality) {
        this.user_quality = user_quality;
    }
}
