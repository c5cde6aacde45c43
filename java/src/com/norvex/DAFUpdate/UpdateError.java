package com.norvex.DAFUpdate;

/** The model server refused an update. */
public class UpdateError extends Exception {
    private static final long serialVersionUID = 1L;

    public UpdateError(String message) {
        super(message);
    }
}
