package com.norvex.DAIS.HDA.ValueIO;

/** An item and the aggregate to compute for it in a processed read. */
public class ProcessedRef {
    private long aggregate_id;
    private long server_handle;

    public long getAggregate_id() {
        return aggregate_id;
    }

    public void setAggregate_id(long aggregate_id) {
        this.aggregate_id = aggregate_id;
    }

    public long getServer_handle() {
        return server_handle;
    }

    public void setServer_handle(long server_handle) {
        this.server_handle = server_handle;
    }
}
