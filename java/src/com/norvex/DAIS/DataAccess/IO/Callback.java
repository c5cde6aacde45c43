package com.norvex.DAIS.DataAccess.IO;

import com.norvex.DAIS.ItemErrors;

/**
 * Receives the value changes and the completions of the asynchronous reads and writes of a data-access group; called
 * on threads of the library. The transaction id is the one given to the asynchronous call (0 for a subscription).
 */
public interface Callback {
    /** New values of the group's items; {@code allGood} is true when every reported quality is good. */
    void on_data_change(int transactionId, boolean allGood, ItemStates states);

    void on_read_complete(int transactionId, boolean allGood, ItemStates states, ItemErrors errors);

    void on_write_complete(int transactionId, ItemErrors errors);
}
