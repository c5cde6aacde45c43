package com.norvex.testing;

import com.norvex.DAIS.DataAccess.Group.Manager;
import com.norvex.DAIS.DataAccess.IO.Callback;
import com.norvex.DAIS.DataAccess.IO.ItemStates;
import com.norvex.DAIS.ItemErrors;
import java.util.concurrent.Semaphore;
import java.util.concurrent.TimeUnit;

/**
 * A data-access callback for the bridge's tests: counts and keeps the last report of each kind, can be told to
 * throw from on_data_change, or to destroy (or re-arm the callback of) a group from inside it once.
 */
public final class RecordingCallback implements Callback {
    private final Semaphore changes = new Semaphore(0);
    private final Semaphore reads = new Semaphore(0);
    private final Semaphore writes = new Semaphore(0);
    private final Semaphore attempts = new Semaphore(0);
    private volatile boolean throwing;
    private volatile long destroyHandle;
    private volatile String destroyOutcome = "";
    private volatile int changeCount;
    private volatile int changeTransactionId;
    private volatile long[] changeHandles = new long[0];
    private volatile double[] changeValues = new double[0];
    private volatile int readTransactionId;
    private volatile int readStates;
    private volatile int readErrors;
    private volatile int writeTransactionId;
    private volatile int writeErrors;

    @Override
    public void on_data_change(int transactionId, boolean allGood, ItemStates states) {
        changeTransactionId = transactionId;
        changeHandles = GroupObjects.clientHandles(states);
        changeValues = GroupObjects.values(states);
        changeCount = changeCount + 1;
        long handle = destroyHandle;
        if (handle != 0) {
            destroyHandle = 0;
            try {
                Manager._destroy(handle);
                destroyOutcome = "destroyed";
            } catch (Exception e) {
                destroyOutcome = e.getMessage();
            }
            attempts.release();
        }
        changes.release();
        if (throwing) {
            throw new IllegalStateException("the callback refuses the change");
        }
    }

    @Override
    public void on_read_complete(int transactionId, boolean allGood, ItemStates states, ItemErrors errors) {
        readTransactionId = transactionId;
        readStates = states.size();
        readErrors = errors.size();
        reads.release();
    }

    @Override
    public void on_write_complete(int transactionId, ItemErrors errors) {
        writeTransactionId = transactionId;
        writeErrors = errors.size();
        writes.release();
    }

    public void setThrowing(boolean throwing) {
        this.throwing = throwing;
    }

    /** At the next data change, destroys the group of this handle from inside the callback. */
    public void destroyOnChange(long handle) {
        destroyHandle = handle;
    }

    /** Waits for the destroy from inside the callback; what it gave: "destroyed" or the exception's text. */
    public String awaitDestroyOutcome(long ms) throws InterruptedException {
        return attempts.tryAcquire(ms, TimeUnit.MILLISECONDS) ? destroyOutcome : "no attempt";
    }

    /** Waits for n more data changes; false when they did not come within ms. */
    public boolean awaitChanges(int n, long ms) throws InterruptedException {
        return changes.tryAcquire(n, ms, TimeUnit.MILLISECONDS);
    }

    public boolean awaitReads(int n, long ms) throws InterruptedException {
        return reads.tryAcquire(n, ms, TimeUnit.MILLISECONDS);
    }

    public boolean awaitWrites(int n, long ms) throws InterruptedException {
        return writes.tryAcquire(n, ms, TimeUnit.MILLISECONDS);
    }

    public int changeCount() {
        return changeCount;
    }

    public int changeTransactionId() {
        return changeTransactionId;
    }

    public long[] changeHandles() {
        return changeHandles;
    }

    public double[] changeValues() {
        return changeValues;
    }

    public int readTransactionId() {
        return readTransactionId;
    }

    public int readStates() {
        return readStates;
    }

    public int readErrors() {
        return readErrors;
    }

    public int writeTransactionId() {
        return writeTransactionId;
    }

    public int writeErrors() {
        return writeErrors;
    }
}
