package com.norvex.DAIS;

/**
 * The quality of a value: the OPC DA quality word and a user quality word, each an unsigned 32-bit number (never
 * negative here).
 *
 * <p>The OPC DA quality word: bits 0xC0 are the class (0x00 bad, 0x40 uncertain, 0xC0 good; a value is good when
 * {@code (quality & 0xC0) == 0xC0}), bits 0xFC the class with its sub-status, bits 0x03 the limit (0 none, 1 low,
 * 2 high, 3 constant). The sub-statuses, {@code quality & 0xFC}:
 * <ul>
 * <li>bad: 0x00 bad, 0x04 configuration error, 0x08 not connected, 0x0C device failure, 0x10 sensor failure, 0x14
 * last known value, 0x18 communication failure, 0x1C out of service;</li>
 * <li>uncertain: 0x40 uncertain, 0x44 last usable value, 0x50 sensor not accurate, 0x54 engineering units
 * exceeded, 0x58 sub-normal;</li>
 * <li>good: 0xC0 good, 0xD8 local override.</li>
 * </ul>
 * A server may send any of them. The library sets these of its own on real-time item states:
 * <ul>
 * <li>0x08 (bad, not connected): an item that has no value yet, as in a first report right after the item was
 * added; on an aggregated server also an item read while its remote server has not made its entries;</li>
 * <li>0x00 (bad, with no value): on an aggregated server, the items of a remote server whose connection was lost,
 * until the values come back (after a failover, from the other path);</li>
 * <li>0x04 (bad, configuration error): an item whose value cannot be converted to the data type its entry
 * requested (the value then carries the requested type code and no value);</li>
 * <li>0x14 (bad, last known value): an item whose read failed, with its last value;</li>
 * <li>0x18 (bad, communication failure): every active item of a group whose subscription the server refused or
 * did not answer, whose server connection was lost, or whose subscription the server no longer knows;</li>
 * <li>0x1C (bad, out of service): an inactive item.</li>
 * </ul>
 * An item made active again reports its tag's last value, quality and time stamp (the last the server sent for the
 * item, which can be older than the activation) until a new value comes, which the group reads from the server at
 * once. The item is marked 0x40 (uncertain) on activation, but no report carries that mark: an active item's state is
 * read from its tag.
 *
 * <p>Historical values ({@link com.norvex.DAIS.HDA.Value}) carry the OPC DA word in the low 16 bits and the OPC HDA
 * flags in the high 16 bits: 0x10000 extra data, 0x20000 interpolated, 0x40000 raw, 0x80000 calculated, 0x100000
 * no bound, 0x200000 no data, 0x400000 data lost, 0x800000 conversion, 0x1000000 partial.
 *
 * <p>The user quality word is the server's vendor field, 0 unless the server sends one.
 */
public class Quality {
    private long opc_quality;
    private long user_quality;

    /** The OPC DA quality word (see the class description); 0xC0 is good. */
    public long getOpc_quality() {
        return opc_quality;
    }

    public void setOpc_quality(long opc_quality) {
        this.opc_quality = opc_quality;
    }

    public long getUser_quality() {
        return user_quality;
    }

    public void setUser_quality(long user_quality) {
        this.user_quality = user_quality;
    }
}
