package com.norvex.DAIS.HDA.ValueIO;

import com.norvex.DAIS.HDA.Values;

/** The values read for one item (and aggregate, in a processed read). */
public class TimeSeriesItem {
    private long client_handle;
    private long aggregate_id;
    private Values item_values;

    public long getClient_handle() {
        return client_handle;
    }

    public void setClient_handle(long client_handle) {
        this.client_handle = client_handle;
    }

    public long getAggregate_id() {
        return aggregate_id;
    }

    public void setAggregate_id(long aggregate_id) {
        this.aggregate_id = aggregate_id;
    }

    public Values getItem_values() {
        return item_values;
    }

    public void setItem_values(Values item_values) {
        this.item_values = item_values;
    }
}
