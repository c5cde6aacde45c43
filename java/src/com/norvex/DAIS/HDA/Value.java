package com.norvex.DAIS.HDA;

import com.norvex.DAFDescriptions.SimpleValue;
import com.norvex.DAIS.Quality;
import java.util.Date;

/** One historical value with its time stamp and quality. */
public class Value {
    private Quality quality;
    private SimpleValue simple_value;
    private Date time_stamp;

    public Quality getQuality() {
        return quality;
    }

    public void setQuality(Quality quality) {
        this.quality = quality;
    }

    public SimpleValue getSimple_value() {
        return simple_value;
    }

    public void setSimple_value(SimpleValue simple_value) {
        this.simple_value = simple_value;
    }

    public Date getTime_stamp() {
        return time_stamp;
    }

    public void setTime_stamp(Date time_stamp) {
        this.time_stamp = time_stamp;
    }
}
