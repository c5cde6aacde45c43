package com.norvex.GDAFilteredQuery;

/**
 * An operator applied to its child nodes. Operator codes: 1 And, 2 Or, 3 Equals, 4 LessEquals, 5 GreaterEquals,
 * 6 Less, 7 Greater, 8 NotEquals, 9 Like, 10 Not, 11 IsNull.
 */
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
