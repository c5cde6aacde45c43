package com.norvex.DAIS.DataAccess.IO;

/** An asynchronous request found the server disconnected. */
public class NotConnected extends Exception {
    private static final long serialVersionUID = 1L;

    public NotConnected(String message) {
        super(message);
    }
}
