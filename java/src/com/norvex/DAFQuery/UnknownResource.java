package com.norvex.DAFQuery;

/** A query named a resource the model server does not know. */
public class UnknownResource extends Exception {
    private static final long serialVersionUID = 1L;

    public UnknownResource(String message) {
        super(message);
    }
}
