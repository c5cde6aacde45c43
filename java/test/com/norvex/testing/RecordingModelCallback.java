package com.norvex.testing;

import com.norvex.GDAEvents.Callback;
import com.norvex.GDAEvents.ResourceChangeEvent;
import com.norvex.GDAExtensions.ExtendedGDAObject;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Semaphore;
import java.util.concurrent.TimeUnit;

/**
 * A model-change callback for the bridge's tests: keeps the events it hears and can be told to throw, or to
 * destroy its GDA object from inside an event.
 */
public final class RecordingModelCallback implements Callback {
    private final Semaphore heard = new Semaphore(0);
    private final List<ResourceChangeEvent> events = new ArrayList<>();
    private volatile boolean throwing;
    private volatile long destroyHandle;
    private volatile String destroyOutcome = "";

    @Override
    public void on_event(ResourceChangeEvent event) {
        // Read before the event is counted: a waiter may change it as soon as it is.
        boolean throwNow = throwing;
        synchronized (events) {
            events.add(event);
        }
        long handle = destroyHandle;
        if (handle != 0) {
            try {
                ExtendedGDAObject._DestroyExtendedGDAObject(handle, 0, 0);
                destroyOutcome = "destroyed";
            } catch (Exception e) {
                destroyOutcome = e.getMessage();
            }
        }
        heard.release();
        if (throwNow) {
            throw new IllegalStateException("the callback refuses the event");
        }
    }

    public void setThrowing(boolean throwing) {
        this.throwing = throwing;
    }

    /** From the next event on, the callback destroys the GDA object of this handle. */
    public void destroyOnEvent(long handle) {
        destroyHandle = handle;
    }

    /** What the destroy from inside the event gave: "destroyed", or the exception's text. */
    public String destroyOutcome() {
        return destroyOutcome;
    }

    /** Waits for n more events; false when they did not come within ms. */
    public boolean await(int n, long ms) throws InterruptedException {
        return heard.tryAcquire(n, ms, TimeUnit.MILLISECONDS);
    }

    /** Events heard so far. */
    public int count() {
        synchronized (events) {
            return events.size();
        }
    }

    /** Event i as "verbs|current|original|affected count", the verbs as their names joined by ','. */
    public String describe(int i) {
        ResourceChangeEvent e;
        synchronized (events) {
            e = events.get(i);
        }
        StringBuilder verbs = new StringBuilder();
        for (Object v : e.getVerbs()) {
            if (verbs.length() > 0) {
                verbs.append(',');
            }
            verbs.append(v);
        }
        return verbs + "|" + e.getCurrent_version() + "|" + e.getOriginal_version() + "|" + e.getAffected().size();
    }
}
