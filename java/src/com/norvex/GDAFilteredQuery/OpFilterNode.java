package com.norvex.GDAFilteredQuery;

/** An operator applied to its child nodes. */
public class OpFilterNode {
    private FilterNodes nodes;
    private int op;

    public FilterNodes getNodes() {
        return nodes;
    }

    public void setNodes(FilterNodes nodes) {
        this.nodes = nodes;
    }

    public int getOp() {
        return op;
    }

    public void setOp(int op) {
        this.op = op;
    }
}
