package com.norvex.ZEB;

/** Receives the connection losses of a server object; called on a thread of the library. */
public interface ClientConnErrorHandler {
    void HandleErrorEvent(ClientConnError event);
}
