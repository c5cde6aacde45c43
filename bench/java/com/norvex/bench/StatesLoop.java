package com.norvex.bench;

import com.norvex.DAFDescriptions.SimpleValue;
import com.norvex.DAFDescriptions.SimpleValue_tagV;
import com.norvex.DAIS.DataAccess.IO.ItemState;
import com.norvex.DAIS.DataAccess.IO.ItemStates;
import com.norvex.DAIS.Quality;
import java.util.Date;

/**
 * The baseline of the callback benchmark: a plain Java loop that builds the same ItemStates objects as the
 * bridge's conversion (a value record, a date, a quality and the client handle per state) and hands them to the
 * same callback.
 */
public final class StatesLoop {
    private StatesLoop() {
    }

    public static void deliver(CountingCallback callback, int count) {
        ItemStates states = new ItemStates();
        long now = System.currentTimeMillis();
        for (int i = 0; i < count; ++i) {
            SimpleValue_tagV v = new SimpleValue_tagV();
            v.setDouble_value(0.5 + i);
            SimpleValue value = new SimpleValue();
            value.setType(7);
            value.setV(v);
            Quality quality = new Quality();
            quality.setOpc_quality(0xC0);
            quality.setUser_quality(0);
            ItemState state = new ItemState();
            state.setValue(value);
            state.setTime_stamp(new Date(now));
            state.setDais_quality(quality);
            state.setClient_handle(i);
            states.add(state);
        }
        callback.on_data_change(0, true, states);
    }
}
