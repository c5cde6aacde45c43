package com.norvex.DAIS.DataAccess.Group;

/** Where the groups of a data-access session are made, reached through its handle. */
public final class Home {
    private Home() {
    }

    /**
     * Makes a group with the given state; the handle of its {@link Manager}. The group's rate is the state's update
     * rate: {@code rate} does not change it, and the rate the server grants comes back from {@link Manager#_set_state}.
     */
    public static native long _create_group(long handle, State state, long rate) throws Exception;
}
