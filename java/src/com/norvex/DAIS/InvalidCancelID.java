package com.norvex.DAIS;

/** A cancel named no pending asynchronous request. */
public class InvalidCancelID extends Exception {
    private static final long serialVersionUID = 1L;

    public InvalidCancelID(String message) {
        super(message);
    }
}
