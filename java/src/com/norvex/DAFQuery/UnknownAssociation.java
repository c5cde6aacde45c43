package com.norvex.DAFQuery;

/** A query named an association the model server does not know. */
public class UnknownAssociation extends Exception {
    private static final long serialVersionUID = 1L;

    public UnknownAssociation(String message) {
        super(message);
    }
}
