package com.norvex.testing;

import java.util.GregorianCalendar;

/** A calendar whose time read fails once it is made, for the bridge's failure tests. */
public final class ThrowingCalendar extends GregorianCalendar {
    private static final long serialVersionUID = 1L;
    private final boolean made;

    public ThrowingCalendar() {
        super();
        made = true;
    }

    @Override
    public long getTimeInMillis() {
        if (made) {
            throw new IllegalStateException("calendar refused");
        }
        return super.getTimeInMillis();
    }
}
