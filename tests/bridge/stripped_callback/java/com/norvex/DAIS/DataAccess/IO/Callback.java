package com.norvex.DAIS.DataAccess.IO;

/** An older Java side's callback interface: it has no on_write_complete. */
public interface Callback {
    void on_data_change(int transactionId, boolean allGood, ItemStates states);

    void on_read_complete(int transactionId, boolean allGood, ItemStates states, com.norvex.DAIS.ItemErrors errors);
}
