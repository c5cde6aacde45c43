package com.norvex.DAIS.DataAccess.Group;

/**
 * Where the groups of a data-access session are made, reached through its handle.
 *
 * <p>Failures: every method throws {@code java.lang.Exception} whose text is the kind of the library's error
 * ("runtime_error: ", "invalid_argument: ", "Exception: " or "Unknown Exception: "), the native's export name, ": "
 * and the library's message, unless a more specific class is named below; a handle that is unknown or already
 * destroyed throws as well.
 */
public final class Home {
    private Home() {
    }

    /**
     * Makes a group with the given state; the handle of its {@link Manager}. The group's rate is the state's update
     * rate: {@code rate} does not change it, and the rate the server grants comes back from {@link Manager#_set_state}.
     * Throws {@link com.norvex.DAIS.DuplicateName} when the session has a group of that name.
     */
    public static native long _create_group(long handle, State state, long rate) throws Exception;
}
