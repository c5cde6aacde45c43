package com.norvex.DAIS;

/** An item identifier with its path name. */
public class ServerItemIdentification_tagItem {
    private ItemID item;
    private String pathName;

    public ItemID getItem() {
        return item;
    }

    public void setItem(ItemID item) {
        this.item = item;
    }

    public String getPathName() {
        return pathName;
    }

    public void setPathName(String pathName) {
        this.pathName = pathName;
    }
}
