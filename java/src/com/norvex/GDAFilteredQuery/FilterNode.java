package com.norvex.GDAFilteredQuery;

/**
 * A node of a query filter tree; its type says which member of {@link FilterNode_n} it uses (1 operator, 2
 * property, 3 value).
 */
public class FilterNode {
    private FilterNode_n n;
    private int type;

    public FilterNode_n getN() {
        return n;
    }

    public void setN(FilterNode_n n) {
        this.n = n;
    }

    public int getType() {
        return type;
    }

    public void setType(int type) {
        this.type = type;
    }
}
