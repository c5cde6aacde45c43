package com.norvex.DAIS.HDA;

import java.util.Calendar;

/** The time interval of a historical read. */
public class TimeInterval {
    private Calendar start;
    private Calendar end;

    public Calendar getStart() {
        return start;
    }

    public void setStart(Calendar start) {
        this.start = start;
    }

    public Calendar getEnd() {
        return end;
    }

    public void setEnd(Calendar end) {
        this.end = end;
    }
}
