package com.norvex.testing;

import com.norvex.DAIS.HSDAObject;
import com.norvex.ZEB.ClientConnError;
import com.norvex.ZEB.ClientConnErrorHandler;
import com.norvex.ZEB.ClientConnRestore;
import com.norvex.ZEB.ClientConnRestoreHandler;
import java.util.concurrent.Semaphore;
import java.util.concurrent.TimeUnit;

/**
 * A connection handler for the bridge's tests: counts the events it hears, remembers the thread of the last one
 * and can be told to throw, or to destroy its server object from inside an error event.
 */
public final class RecordingConnHandler implements ClientConnErrorHandler, ClientConnRestoreHandler {
    private final Semaphore errors = new Semaphore(0);
    private final Semaphore restores = new Semaphore(0);
    private volatile boolean throwing;
    private volatile long destroyHandle;
    private volatile String destroyOutcome = "";
    private volatile String lastThread = "";

    @Override
    public void HandleErrorEvent(ClientConnError event) {
        lastThread = Thread.currentThread().getName();
        // Read before the release: a waiter may change it as soon as the event is counted.
        boolean throwNow = throwing;
        if (event == null) {
            throw new IllegalArgumentException("no event object");
        }
        long handle = destroyHandle;
        if (handle != 0) {
            try {
                HSDAObject._DestroyHSDAObject(false, handle, 0, 0);
                destroyOutcome = "destroyed";
            } catch (Exception e) {
                destroyOutcome = e.getMessage();
            }
        }
        errors.release();
        if (throwNow) {
            throw new IllegalStateException("the handler refuses the event");
        }
    }

    @Override
    public void HandleRestoreEvent(ClientConnRestore event) {
        lastThread = Thread.currentThread().getName();
        boolean throwNow = throwing;
        restores.release();
        if (throwNow) {
            throw new IllegalStateException("the handler refuses the event");
        }
    }

    public void setThrowing(boolean throwing) {
        this.throwing = throwing;
    }

    /** From the next error event on, the handler destroys the HSDA object of this handle. */
    public void destroyOnError(long handle) {
        destroyHandle = handle;
    }

    /** What the destroy from inside the event gave: "destroyed", or the exception's text. */
    public String destroyOutcome() {
        return destroyOutcome;
    }

    public String lastThread() {
        return lastThread;
    }

    /** Waits for n more error events; false when they did not come within ms. */
    public boolean awaitErrors(int n, long ms) throws InterruptedException {
        return errors.tryAcquire(n, ms, TimeUnit.MILLISECONDS);
    }

    public boolean awaitRestores(int n, long ms) throws InterruptedException {
        return restores.tryAcquire(n, ms, TimeUnit.MILLISECONDS);
    }

    /** Events heard and not yet awaited. */
    public int errorsPending() {
        return errors.availablePermits();
    }

    public int restoresPending() {
        return restores.availablePermits();
    }
}
