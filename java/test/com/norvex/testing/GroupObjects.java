package com.norvex.testing;

import com.norvex.DAFDescriptions.SimpleValue;
import com.norvex.DAFDescriptions.SimpleValue_tagV;
import com.norvex.DAFIdentifiers.ResourceID;
import com.norvex.DAFIdentifiers.ULongLong;
import com.norvex.DAIS.DataAccess.Group.State;
import com.norvex.DAIS.DataAccess.GroupEntry.Description;
import com.norvex.DAIS.DataAccess.GroupEntry.Descriptions;
import com.norvex.DAIS.DataAccess.GroupEntry.Results;
import com.norvex.DAIS.DataAccess.IO.ItemStates;
import com.norvex.DAIS.DataAccess.IO.ItemUpdate;
import com.norvex.DAIS.DataAccess.IO.ItemUpdates;
import com.norvex.DAIS.ItemErrors;
import com.norvex.DAIS.ItemID;
import com.norvex.DAIS.ServerItemIdentification;
import com.norvex.DAIS.ServerItemIdentification_tagItem;

/** Builds and reads the data-access group objects for the bridge's tests, which drive the natives from C++. */
public final class GroupObjects {
    private GroupObjects() {
    }

    public static State state(String name, long rate, boolean active) {
        State s = new State();
        s.setName(name);
        s.setUpdate_rate(rate);
        s.setActive(active);
        return s;
    }

    private static Description description(int type, ItemID item, String path, long clientHandle) {
        ServerItemIdentification_tagItem i = new ServerItemIdentification_tagItem();
        i.setItem(item);
        i.setPathName(path);
        ServerItemIdentification id = new ServerItemIdentification();
        id.setType(type);
        id.setI(i);
        Description d = new Description();
        d.setServer_item_id(id);
        d.setAccess_path("");
        d.setClient_handle(clientHandle);
        d.setRequested_data_type(0);
        d.setActive(true);
        return d;
    }

    private static ResourceID resourceId(long[] words, int at) {
        ULongLong container = new ULongLong();
        container.setHigh(words[at]);
        container.setLow(words[at + 1]);
        ULongLong fragment = new ULongLong();
        fragment.setHigh(words[at + 2]);
        fragment.setLow(words[at + 3]);
        ResourceID r = new ResourceID();
        r.setContainer(container);
        r.setFragment(fragment);
        return r;
    }

    /** An entry named by its path name. */
    public static void addByPath(Descriptions d, String path, long clientHandle) {
        ItemID empty = new ItemID();
        empty.setResource(resourceId(new long[4], 0));
        empty.setProperty(resourceId(new long[4], 0));
        d.add(description(1, empty, path, clientHandle));
    }

    /**
     * An entry named by its item id: words holds the resource's container high and low, fragment high and low,
     * then the property's the same way.
     */
    public static void addById(Descriptions d, long[] words, long clientHandle) {
        ItemID item = new ItemID();
        item.setResource(resourceId(words, 0));
        item.setProperty(resourceId(words, 4));
        d.add(description(0, item, "", clientHandle));
    }

    public static long[] serverHandles(Results r) {
        return r.stream().mapToLong(x -> x.getServer_handle()).toArray();
    }

    public static long[] clientHandles(Results r) {
        return r.stream().mapToLong(x -> x.getClient_handle()).toArray();
    }

    public static ItemUpdates updates(long[] serverHandles, double[] values) {
        ItemUpdates u = new ItemUpdates();
        for (int k = 0; k < serverHandles.length; ++k) {
            SimpleValue_tagV v = new SimpleValue_tagV();
            v.setDouble_value(values[k]);
            SimpleValue value = new SimpleValue();
            value.setType(7);
            value.setV(v);
            ItemUpdate update = new ItemUpdate();
            update.setServer_handle(serverHandles[k]);
            update.setValue(value);
            u.add(update);
        }
        return u;
    }

    public static long[] clientHandles(ItemStates s) {
        return s.stream().mapToLong(x -> x.getClient_handle()).toArray();
    }

    public static double[] values(ItemStates s) {
        return s.stream().mapToDouble(x -> x.getValue().getV().getDouble_value()).toArray();
    }

    public static int[] codes(ItemErrors e) {
        return e.stream().mapToInt(x -> x.getErr()).toArray();
    }

    public static long[] serverHandles(ItemErrors e) {
        return e.stream().mapToLong(x -> x.getServer_handle()).toArray();
    }

    /** The errors as "err reason" texts, one a line. */
    public static String describe(ItemErrors e) {
        StringBuilder b = new StringBuilder();
        e.forEach(x -> b.append(x.getErr()).append(' ').append(x.getReason()).append('\n'));
        return b.toString();
    }
}
