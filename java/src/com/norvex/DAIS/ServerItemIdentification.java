package com.norvex.DAIS;

/** How a server item is identified: the identification type and the item. */
public class ServerItemIdentification {
    private int type;
    private ServerItemIdentification_tagItem i;

    public int getType() {
        return type;
    }

    public void setType(int type) {
        this.type = type;
    }

    public ServerItemIdentification_tagItem getI() {
        return i;
    }

    public void setI(ServerItemIdentification_tagItem i) {
        this.i = i;
    }
}
