package com.norvex.testing;

import com.norvex.DAIS.DataAccess.Group.State;

/** A group state whose name cannot be read, for the bridge's failure tests. */
public final class ThrowingState extends State {
    @Override
    public String getName() {
        throw new IllegalStateException("name refused");
    }
}
