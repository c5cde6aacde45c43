package com.norvex.DAFIdentifiers;

/** Identifiers or URIs could not be resolved. */
public class LookupError extends Exception {
    private static final long serialVersionUID = 1L;

    public LookupError(String message) {
        super(message);
    }
}
