package com.norvex.GDAEvents;

/** Receives the model changes published by the model server; called on a thread of the library. */
public interface Callback {
    void on_event(ResourceChangeEvent event);
}
