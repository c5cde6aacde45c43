package com.norvex.DAIS;

/** A group of that name already exists. */
public class DuplicateName extends Exception {
    private static final long serialVersionUID = 1L;

    public DuplicateName(String message) {
        super(message);
    }
}
