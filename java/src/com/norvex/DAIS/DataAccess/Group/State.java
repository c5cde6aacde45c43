package com.norvex.DAIS.DataAccess.Group;

/**
 * The state of a data-access group: name, update rate in milliseconds, active flag, time bias, percent deadband
 * and locale.
 */
public class State {
    private String name;
    private long update_rate;
    private boolean active;
    private long time_bias;
    private double percent_deadband;
    private long locale_id;

    public String getName() {
        return name;
    }

    public void setName(String name) {
        this.name = name;
    }

    public long getUpdate_rate() {
        return update_rate;
    }

    public void setUpdate_rate(long update_rate) {
        this.update_rate = update_rate;
    }

    public boolean isActive() {
        return active;
    }

    public void setActive(boolean active) {
        this.active = active;
    }

    public long getTime_bias() {
        return time_bias;
    }

    public void setTime_bias(long time_bias) {
        this.time_bias = time_bias;
    }

    public double getPercent_deadband() {
        return percent_deadband;
    }

    public void setPercent_deadband(double percent_deadband) {
        this.percent_deadband = percent_deadband;
    }

    public long getLocale_id() {
        return locale_id;
    }

    public void setLocale_id(long locale_id) {
        this.locale_id = locale_id;
    }
}
