package com.norvex.DAFQuery;

/** The model server refused a query. */
public class QueryError extends Exception {
    private static final long serialVersionUID = 1L;

    public QueryError(String message) {
        super(message);
    }
}
