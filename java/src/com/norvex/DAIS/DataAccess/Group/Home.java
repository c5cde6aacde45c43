package com.norvex.DAIS.DataAccess.Group;

/** Where the groups of a data-access session are made, reached through its handle. */
public final class Home {
    private Home() {
    }

    /** Makes a group with the given state; the handle of its {@link Manager}. */
    public static native long _create_group(long handle, State state, long rate) throws Exception;
}
