package com.norvex.DAIS;

import java.util.Date;

/** The status of a real-time data server. */
public class ServerStatus {
    private Date start_time;
    private Date current_time;
    private int server_state;
    private long session_count;
    private long major_version;
    private long minor_version;
    private long build_number;
    private String vendor_info;

    public Date getStart_time() {
        return start_time;
    }

    public void setStart_time(Date start_time) {
        this.start_time = start_time;
    }

    public Date getCurrent_time() {
        return current_time;
    }

    public void setCurrent_time(Date current_time) {
        this.current_time = current_time;
    }

    /**
     * The server's state:
     * <ul>
     * <li>0 running</li>
     * <li>1 failed (also a server that reports a communication fault or a state of no other name)</li>
     * <li>2 no configuration</li>
     * <li>3 suspended</li>
     * <li>4 test</li>
     * </ul>
     * An aggregated server ({@link HSDAObject#_GetPYLAggregatedHSDAObject}) reports 0.
     */
    public int getServer_state() {
        return server_state;
    }

    public void setServer_state(int server_state) {
        this.server_state = server_state;
    }

    public long getSession_count() {
        return session_count;
    }

    public void setSession_count(long session_count) {
        this.session_count = session_count;
    }

    public long getMajor_version() {
        return major_version;
    }

    public void setMajor_version(long major_version) {
        this.major_version = major_version;
    }

    public long getMinor_version() {
        return minor_version;
    }

    public void setMinor_version(long minor_version) {
        this.minor_version = minor_version;
    }

    public long getBuild_number() {
        return build_number;
    }

    public void setBuild_number(long build_number) {
        this.build_number = build_number;
    }

    public String getVendor_info() {
        return vendor_info;
    }

    public void setVendor_info(String vendor_info) {
        this.vendor_info = vendor_info;
    }
}
