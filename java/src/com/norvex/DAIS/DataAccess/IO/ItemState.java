package com.norvex.DAIS.DataAccess.IO;

import com.norvex.DAFDescriptions.SimpleValue;
import com.norvex.DAIS.Quality;
import java.util.Date;

/** The value, time stamp and quality of one item. */
public class ItemState {
    private SimpleValue value;
    private Date time_stamp;
    private Quality dais_quality;
    private long client_handle;

    public SimpleValue getValue() {
        return value;
    }

    public void setValue(SimpleValue value) {
        this.value = value;
    }

    public Date getTime_stamp() {
        return time_stamp;
    }

    public void setTime_stamp(Date time_stamp) {
        this.time_stamp = time_stamp;
    }

    public Quality getDais_quality() {
        return dais_quality;
    }

    public void setDais_quality(Quality dais_quality) {
        this.dais_quality = dais_quality;
    }

    public long getClient_handle() {
        return client_handle;
    }

    public void setClient_handle(long client_handle) {
        this.client_handle = client_handle;
    }
}
