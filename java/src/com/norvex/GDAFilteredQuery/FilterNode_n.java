package com.norvex.GDAFilteredQuery;

/** The members of a {@link FilterNode}, one per node type. */
public class FilterNode_n {
    private OpFilterNode op_node;
    private PropertyFilterNode property_node;
    private ValueFilterNode value_node;

    public OpFilterNode getOp_node() {
        return op_node;
    }

    public void setOp_node(OpFilterNode op_node) {
        this.op_node = op_node;
    }

    public PropertyFilterNode getProperty_node() {
        return property_node;
    }

    public void setProperty_node(PropertyFilterNode property_node) {
        this.property_node = property_node;
    }

    public ValueFilterNode getValue_node() {
        return value_node;
    }

    public void setValue_node(ValueFilterNode value_node) {
        this.value_node = value_node;
    }
}
