package com.norvex.bench;

import com.norvex.DAIS.DataAccess.IO.Callback;
import com.norvex.DAIS.DataAccess.IO.ItemStates;
import com.norvex.DAIS.ItemErrors;

/** A data-access callback that only counts the values it is given and reads each one. */
public final class CountingCallback implements Callback {
    private long values;
    private double sum;

    @Override
    public void on_data_change(int transactionId, boolean allGood, ItemStates states) {
        values += states.size();
        for (int i = 0; i < states.size(); ++i) {
            sum += states.get(i).getValue().getV().getDouble_value();
        }
    }

    @Override
    public void on_read_complete(int transactionId, boolean allGood, ItemStates states, ItemErrors errors) {
    }

    @Override
    public void on_write_complete(int transactionId, ItemErrors errors) {
    }

    public long values() {
        return values;
    }

    public double sum() {
        return sum;
    }
}
