package com.norvex.DAFUpdate;

/** An update's precondition did not hold. */
public class PreconditionFailed extends Exception {
    private static final long serialVersionUID = 1L;

    public PreconditionFailed(String message) {
        super(message);
    }
}
