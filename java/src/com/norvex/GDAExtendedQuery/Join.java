package com.norvex.GDAExtendedQuery;

import com.norvex.DAFIdentifiers.ResourceIDSequence;

/** One join of an extended join query. */
public class Join {
    private int joinType;
    private Join_u u;
    private ResourceIDSequence leftProperties;
    private ResourceIDSequence rightProperties;
    private boolean returnAllLeft;

    public int getJoinType() {
        return joinType;
    }

    public void setJoinType(int joinType) {
        this.joinType = joinType;
    }

    public Join_u getU() {
        return u;
    }

    public void setU(Join_u u) {
        this.u = u;
    }

    public ResourceIDSequence getLeftProperties() {
        return leftProperties;
    }

    public void setLeftProperties(ResourceIDSequence leftProperties) {
        this.leftProperties = leftProperties;
    }

    public ResourceIDSequence getRightProperties() {
        return rightProperties;
    }

    public void setRightProperties(ResourceIDSequence rightProperties) {
        this.rightProperties = rightProperties;
    }

    public boolean isReturnAllLeft() {
        return returnAllLeft;
    }

    public void setReturnAllLeft(boolean returnAllLeft) {
        this.returnAllLeft = returnAllLeft;
    }
}
