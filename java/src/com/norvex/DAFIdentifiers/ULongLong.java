package com.norvex.DAFIdentifiers;

/** One 64-bit half of a resource identifier as two 32-bit words, each carried in a Java long. */
public class ULongLong {
    private long high;
    private long low;

    public long getHigh() {
        return high;
    }

    public void setHigh(long high) {
        this.high = high;
    }

    public long getLow() {
        return low;
    }

    public void setLow(long low) {
        this.low = low;
    }
}
