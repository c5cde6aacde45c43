package com.norvex.DAIS.DataAccess.IO;

/** An asynchronous request found the group inactive. */
public class NotActive extends Exception {
    private static final long serialVersionUID = 1L;

    public NotActive(String message) {
        super(message);
    }
}
