package com.norvex.ZEB;

/**
 * Receives the connection restores of a server object; called on a thread of the library, and once on the
 * subscribing thread when it subscribes to an object that is connected.
 */
public interface ClientConnRestoreHandler {
    void HandleRestoreEvent(ClientConnRestore event);
}
