package demo;

import com.norvex.DAFIdentifiers.ResourceID;
import com.norvex.DAFIdentifiers.ULongLong;
import com.norvex.DAIS.HDA.Description;
import com.norvex.DAIS.HDA.Descriptions;
import com.norvex.DAIS.HDA.Session;
import com.norvex.DAIS.HDA.SetUp;
import com.norvex.DAIS.HDA.SetUps;
import com.norvex.DAIS.HDA.TimeInterval;
import com.norvex.DAIS.HDA.Value;
import com.norvex.DAIS.HDA.ValueIO.Home;
import com.norvex.DAIS.HDA.ValueIO.ProcessedRef;
import com.norvex.DAIS.HDA.ValueIO.ProcessedRefs;
import com.norvex.DAIS.HDA.ValueIO.TimeSeries;
import com.norvex.DAIS.HDA.ValueIO.TimeSeriesItem;
import com.norvex.DAIS.ItemErrors;
import com.norvex.DAIS.ItemID;
import com.norvex.DAIS.ServerItemIdentification;
import com.norvex.DAIS.ServerItemIdentification_tagItem;
import com.norvex.DAIS.TSDAObject;
import java.text.SimpleDateFormat;
import java.util.Calendar;
import java.util.List;
import java.util.TimeZone;

/** The historical part: an hour of raw values and of five-minute averages of a few items, as tables. */
final class HistoryPart {
    private static final String PART = "historical data";
    private static final String[] ITEMS = {"Root/Sub1/Bay1.value", "Root/Sub1/Bay2.value", "Root/Sub2/Bay1.value"};
    private static final long HOUR_START_MS = 1797235200000L; // 2026-12-14T08:00:00Z
    private static final long AVERAGE = 3; // the protocol's aggregate id of AVERAGE
    private static final long FIVE_MINUTES = 300;

    private HistoryPart() {
    }

    static void run(Connection bus, SimulatedBus.Service service, Summary summary) throws Exception {
        System.out.printf("  simulated TSDA server \"%s\" (one value a minute per item)%n", service.name());
        long tsda = TSDAObject._GetPYLTSDAObject(bus.initialContext(), 0, null, service.id(), service.path(),
                bus.user(), bus.password(), "demo");
        if (tsda == 0) {
            summary.record(PART, "no connection to the TSDA service", false);
            return;
        }
        try {
            System.out.println("  connected to the TSDA service");
            long session = TSDAObject._create_historical_data_access_session(false, tsda, "demo history");
            try {
                read(session, summary);
            } finally {
                Session._destroy(session);
            }
        } finally {
            TSDAObject._DestroyTSDAObject(false, tsda, 0, 0);
        }
    }

    private static void read(long session, Summary summary) throws Exception {
        SetUps setUps = new SetUps();
        for (int i = 0; i < ITEMS.length; ++i) {
            // Named by path: the item's resource identifiers are zero.
            ItemID none = new ItemID();
            none.setProperty(zeroId());
            none.setResource(zeroId());
            ServerItemIdentification_tagItem path = new ServerItemIdentification_tagItem();
            path.setItem(none);
            path.setPathName(ITEMS[i]);
            ServerItemIdentification id = new ServerItemIdentification();
            id.setType(1);
            id.setI(path);
            SetUp setUp = new SetUp();
            setUp.setServer_id(id);
            setUp.setClient_handle(i + 1);
            setUps.add(setUp);
            System.out.printf("  item %d: %s%n", i + 1, ITEMS[i]);
        }
        ItemErrors errors = new ItemErrors();
        Descriptions made = Session._create(session, setUps, errors);
        long[] handles = made.stream().mapToLong(Description::getServer_handle).toArray();
        ProcessedRefs averages = new ProcessedRefs();
        for (long handle : handles) {
            ProcessedRef ref = new ProcessedRef();
            ref.setAggregate_id(AVERAGE);
            ref.setServer_handle(handle);
            averages.add(ref);
        }

        long home = Session._item_value_home(session);
        TimeSeries raw = Home._sync_read_raw(home, hour(), 0, false, handles, errors);
        printTable("raw values, 08:00 to 09:00 UTC", raw, 8);
        int rawCount = raw.stream().mapToInt(item -> item.getItem_values().size()).sum();
        summary.record(PART, "raw read of an hour: " + raw.size() + " items, " + rawCount + " values, "
                + errors.size() + " errors", raw.size() == ITEMS.length && errors.isEmpty());

        TimeSeries processed = Home._sync_read_processed(home, hour(), FIVE_MINUTES, averages, errors);
        printTable("average over 5 minutes", processed, 12);
        summary.record(PART, "processed read (average, 5 minutes): " + processed.size() + " items",
                processed.size() == ITEMS.length && errors.isEmpty());
    }

    private static ResourceID zeroId() {
        ResourceID id = new ResourceID();
        id.setContainer(new ULongLong());
        id.setFragment(new ULongLong());
        return id;
    }

    private static TimeInterval hour() {
        TimeInterval hour = new TimeInterval();
        hour.setStart(utc(HOUR_START_MS));
        hour.setEnd(utc(HOUR_START_MS + 3600_000L));
        return hour;
    }

    private static Calendar utc(long ms) {
        Calendar c = Calendar.getInstance(TimeZone.getTimeZone("UTC"));
        c.setTimeInMillis(ms);
        return c;
    }

    /** One row per time stamp of the first item, one column per item. */
    private static void printTable(String title, TimeSeries series, int rows) {
        SimpleDateFormat clock = new SimpleDateFormat("HH:mm");
        clock.setTimeZone(TimeZone.getTimeZone("UTC"));
        StringBuilder head = new StringBuilder(String.format("%n  %s%n  %-6s", title, "time"));
        for (TimeSeriesItem item : series) {
            head.append(String.format("  item %-3d", item.getClient_handle()));
        }
        System.out.println(head);
        int count = series.isEmpty() ? 0 : series.get(0).getItem_values().size();
        for (int r = 0; r < count && r < rows; ++r) {
            StringBuilder row = new StringBuilder(String.format("  %-6s",
                    clock.format(series.get(0).getItem_values().get(r).getTime_stamp())));
            for (TimeSeriesItem item : series) {
                List<Value> values = item.getItem_values();
                row.append(String.format("  %8s", r < values.size() ? number(values.get(r)) : "-"));
            }
            System.out.println(row);
        }
        if (count > rows) {
            System.out.printf("  ... %d rows in all%n", count);
        }
    }

    private static String number(Value value) {
        if (value.getSimple_value() == null || value.getSimple_value().getV() == null) {
            return "?";
        }
        return String.format("%8.2f", value.getSimple_value().getV().getDouble_value());
    }
}
