package com.norvex.ZEB;

/** Receives the connection restores of a server object; called on a thread of the library. */
public interface ClientConnRestoreHandler {
    void HandleRestoreEvent(ClientConnRestore event);
}
