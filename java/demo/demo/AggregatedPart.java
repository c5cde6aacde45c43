package demo;

import com.norvex.DAFIdentifiers.ResourceID;
import com.norvex.DAFIdentifiers.ULongLong;
import com.norvex.DAIS.DataAccess.Group.Home;
import com.norvex.DAIS.DataAccess.Group.Manager;
import com.norvex.DAIS.DataAccess.Group.State;
import com.norvex.DAIS.DataAccess.GroupEntry.Description;
import com.norvex.DAIS.DataAccess.GroupEntry.Descriptions;
import com.norvex.DAIS.DataAccess.IO.Callback;
import com.norvex.DAIS.DataAccess.IO.ItemState;
import com.norvex.DAIS.DataAccess.IO.ItemStates;
import com.norvex.DAIS.DataAccess.Session;
import com.norvex.DAIS.HDA.SetUp;
import com.norvex.DAIS.HDA.SetUps;
import com.norvex.DAIS.HDA.TimeInterval;
import com.norvex.DAIS.HDA.ValueIO.TimeSeries;
import com.norvex.DAIS.HDA.ValueIO.TimeSeriesItem;
import com.norvex.DAIS.HSDAObject;
import com.norvex.DAIS.ItemErrors;
import com.norvex.DAIS.ItemID;
import com.norvex.DAIS.ServerItemIdentification;
import com.norvex.DAIS.ServerItemIdentification_tagItem;
import com.norvex.DAIS.ServerStatus;
import com.norvex.DAIS.TSDAObject;
import com.norvex.common.LogControl;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Calendar;
import java.util.Map;
import java.util.TimeZone;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.TimeUnit;

/**
 * The aggregated part: an aggregated HSDA object and an aggregated TSDA object over the mapping database, each
 * presenting several remote bus servers as one. A group subscribed over items of two remote servers keeps
 * receiving values while path A of the first server is lost and the aggregator fails over to its path B; then
 * ten minutes of history are read over two remote historical servers.
 */
final class AggregatedPart {
    private static final String PART = "aggregated objects";
    private static final String PAIR = "HSDAMapped";
    private static final String APPLICATION = "TSDAHistory";
    private static final String LOG = "holtar.log";
    private static final String FAILOVER = "HSDA1 Failover to path HSDA1B";
    private static final long WAIT_MS = 60_000;
    /** The quality bits of a good value. */
    private static final int GOOD = 0xC0;
    private static final long HISTORY_START_MS = 1797235200000L; // 2026-12-14T08:00:00Z
    /** Measurements of the remote servers: server k, measurement m, the client handle. */
    private static final int[][] POINTS = {{1, 1, 1}, {1, 2, 2}, {2, 1, 3}, {2, 2, 4}};

    private AggregatedPart() {
    }

    static void run(Connection bus, SimulatedBus simulated, Summary summary) throws Exception {
        String dataSource = simulated.startAggregated(Path.of("").toAbsolutePath().toString());
        System.out.printf("  mapping database %s, model pair \"%s\", application \"%s\"%n", dataSource, PAIR,
                APPLICATION);
        // The aggregator's failover lines are flow lines of its mask.
        LogControl._setLogMask(0, 3);
        realtime(bus, simulated, dataSource, summary);
        history(bus, dataSource, summary);
    }

    private static void realtime(Connection bus, SimulatedBus simulated, String dataSource, Summary summary)
            throws Exception {
        long hsda = HSDAObject._GetPYLAggregatedHSDAObject(bus.initialContext(), 0, null, PAIR, dataSource, null,
                null, bus.user(), bus.password(), "demo");
        try {
            ServerStatus status = HSDAObject._status(true, hsda);
            System.out.printf("  aggregated HSDA object: %s %d.%d.%d, state %d%n", status.getVendor_info(),
                    status.getMajor_version(), status.getMinor_version(), status.getBuild_number(),
                    status.getServer_state());
            summary.record(PART, "aggregated HSDA object, status " + status.getVendor_info(),
                    status.getServer_state() == 0);
            long session = HSDAObject._create_data_access_session(true, hsda, "demo aggregated");
            try {
                subscribe(session, simulated, summary);
            } finally {
                Session._destroy(session);
            }
        } finally {
            HSDAObject._DestroyHSDAObject(true, hsda, 0, 0);
        }
    }

    private static void subscribe(long session, SimulatedBus simulated, Summary summary) throws Exception {
        long home = Session._group_home(session);
        State state = new State();
        state.setName("feeders");
        state.setUpdate_rate(1000);
        state.setActive(true);
        long group = Home._create_group(home, state, 1000);
        try {
            Descriptions entries = new Descriptions();
            for (int[] p : POINTS) {
                entries.add(entry(measurement(p[0], p[1]), p[2]));
                System.out.printf("  item %d: measurement %d of remote server HSDA%d%n", p[2], p[1], p[0]);
            }
            ItemErrors errors = new ItemErrors();
            Manager._create_entries(group, entries, errors);
            Listener listener = new Listener();
            Manager._cllbck(group, listener);

            boolean before = listener.awaitAll(WAIT_MS);
            System.out.printf("  values from both remote servers: %s%n", listener.latest());
            summary.record(PART, "group over two remote servers, every item reported", before && errors.isEmpty());

            // Path A stops: its session manager first, so that A's client object reports the loss; its server
            // once the group runs on path B (a request A's server left unanswered would wait out the
            // library's request time-out).
            System.out.println("  path A of HSDA1 goes down: its session manager falls silent");
            long logMark = Files.exists(Path.of(LOG)) ? Files.size(Path.of(LOG)) : 0;
            boolean silenced = simulated.silencePath("HSDA1A");
            boolean failover = awaitLog(FAILOVER, logMark, WAIT_MS);
            System.out.printf("  %s%n", failover ? "the aggregator reports: " + FAILOVER : "no failover seen");
            listener.reset();
            boolean after = listener.awaitAll(WAIT_MS);
            System.out.printf("  values after the failover: %s%n", listener.latest());
            System.out.println("  path A's simulated server leaves the bus");
            boolean dropped = simulated.dropPathServer("HSDA1A");
            listener.reset();
            boolean still = listener.awaitAll(WAIT_MS);
            System.out.printf("  values with path A gone: %s%n", listener.latest());
            summary.record(PART, "failover of HSDA1 to path B while subscribed, values keep coming",
                    silenced && failover && after && dropped && still);
        } finally {
            Manager._destroy(group);
        }
    }

    private static void history(Connection bus, String dataSource, Summary summary) throws Exception {
        long tsda = TSDAObject._GetPYLAggregatedTSDAObject(bus.initialContext(), 0, null, APPLICATION, dataSource,
                null, null, bus.user(), bus.password(), "demo");
        try {
            long session = TSDAObject._create_historical_data_access_session(true, tsda, "demo aggregated");
            try {
                SetUps setUps = new SetUps();
                setUps.add(setUp(bay(1, 1, 1), 11));
                setUps.add(setUp(bay(2, 1, 1), 12));
                ItemErrors errors = new ItemErrors();
                long[] handles = com.norvex.DAIS.HDA.Session._create(session, setUps, errors).stream()
                        .mapToLong(com.norvex.DAIS.HDA.Description::getServer_handle).toArray();
                long home = com.norvex.DAIS.HDA.Session._item_value_home(session);
                TimeSeries raw = com.norvex.DAIS.HDA.ValueIO.Home._sync_read_raw(home, tenMinutes(), 0, false,
                        handles, errors);
                int values = 0;
                for (TimeSeriesItem item : raw) {
                    System.out.printf("  history item %d: %d values%n", item.getClient_handle(),
                            item.getItem_values().size());
                    values += item.getItem_values().size();
                }
                summary.record(PART, "aggregated TSDA read over two remote servers: " + raw.size() + " items, "
                        + values + " values", raw.size() == 2 && errors.isEmpty());
            } finally {
                com.norvex.DAIS.HDA.Session._destroy(session);
            }
        } finally {
            TSDAObject._DestroyTSDAObject(true, tsda, 0, 0);
        }
    }

    /** The latest value of each item, by client handle. */
    private static final class Listener implements Callback {
        private final Map<Long, Double> latest = new ConcurrentHashMap<>();

        @Override
        public void on_data_change(int transactionId, boolean allGood, ItemStates states) {
            for (ItemState s : states) {
                // Good values only: the first reports of an item whose remote server is still connecting
                // carry a bad quality, and the failover must not begin before path A serves the group.
                if (s.getValue() != null && s.getValue().getV() != null && s.getDais_quality() != null
                        && (s.getDais_quality().getOpc_quality() & GOOD) == GOOD) {
                    latest.put(s.getClient_handle(), s.getValue().getV().getDouble_value());
                }
            }
            synchronized (this) {
                notifyAll();
            }
        }

        @Override
        public void on_read_complete(int transactionId, boolean allGood, ItemStates states, ItemErrors errors) {
        }

        @Override
        public void on_write_complete(int transactionId, ItemErrors errors) {
        }

        void reset() {
            latest.clear();
        }

        String latest() {
            StringBuilder text = new StringBuilder();
            latest.entrySet().stream().sorted(Map.Entry.comparingByKey()).forEach(e ->
                    text.append(String.format("item %d = %.2f  ", e.getKey(), e.getValue())));
            return text.toString().trim();
        }

        synchronized boolean awaitAll(long ms) throws InterruptedException {
            long end = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(ms);
            while (latest.size() < POINTS.length) {
                long left = TimeUnit.NANOSECONDS.toMillis(end - System.nanoTime());
                if (left <= 0) {
                    return false;
                }
                wait(left);
            }
            return true;
        }
    }

    /** Waits until the library's log holds the line past mark (its size before; the log is appended to). */
    private static boolean awaitLog(String text, long mark, long ms) throws InterruptedException, IOException {
        long end = System.currentTimeMillis() + ms;
        while (System.currentTimeMillis() < end) {
            Path log = Path.of(LOG);
            if (Files.exists(log)) {
                byte[] all = Files.readAllBytes(log);
                int from = (int) Math.min(mark, all.length);
                if (new String(all, from, all.length - from, java.nio.charset.StandardCharsets.ISO_8859_1)
                        .contains(text)) {
                    return true;
                }
            }
            Thread.sleep(200);
        }
        return false;
    }

    /** An item named by its identifiers (type 0, no path name). */
    private static ServerItemIdentification byId(ItemID item) {
        ServerItemIdentification_tagItem i = new ServerItemIdentification_tagItem();
        i.setItem(item);
        i.setPathName("");
        ServerItemIdentification id = new ServerItemIdentification();
        id.setType(0);
        id.setI(i);
        return id;
    }

    private static Description entry(ItemID item, long clientHandle) {
        Description d = new Description();
        d.setServer_item_id(byId(item));
        d.setAccess_path("");
        d.setClient_handle(clientHandle);
        d.setRequested_data_type(0);
        d.setActive(true);
        return d;
    }

    private static SetUp setUp(ItemID item, long clientHandle) {
        SetUp s = new SetUp();
        s.setServer_id(byId(item));
        s.setClient_handle(clientHandle);
        return s;
    }

    /** Measurement m of remote real-time server k, its value property. */
    private static ItemID measurement(long k, long m) {
        return item(id((k << 16) | 0x0002, 0x00000004, 0x00000001, (1L << 16) | m),
                id(0x00000001, 0, 0x000000D1, 0x00000001));
    }

    /** Bay y of substation s of remote historical server k, its value property. */
    private static ItemID bay(long k, long s, long y) {
        return item(id((k << 16) | 0x0010, 0, 0, 1 + 3 + (s - 1) * 2 + y), id(0x00000020, 0, 0, 0x00000001));
    }

    private static ItemID item(ResourceID resource, ResourceID property) {
        ItemID item = new ItemID();
        item.setResource(resource);
        item.setProperty(property);
        return item;
    }

    private static ResourceID id(long containerHigh, long containerLow, long fragmentHigh, long fragmentLow) {
        ULongLong container = new ULongLong();
        container.setHigh(containerHigh);
        container.setLow(containerLow);
        ULongLong fragment = new ULongLong();
        fragment.setHigh(fragmentHigh);
        fragment.setLow(fragmentLow);
        ResourceID id = new ResourceID();
        id.setContainer(container);
        id.setFragment(fragment);
        return id;
    }

    private static TimeInterval tenMinutes() {
        TimeInterval interval = new TimeInterval();
        interval.setStart(utc(HISTORY_START_MS));
        interval.setEnd(utc(HISTORY_START_MS + 600_000L));
        return interval;
    }

    private static Calendar utc(long ms) {
        Calendar c = Calendar.getInstance(TimeZone.getTimeZone("UTC"));
        c.setTimeInMillis(ms);
        return c;
    }
}
