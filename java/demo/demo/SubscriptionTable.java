package demo;

import com.norvex.DAFIdentifiers.ResourceID;
import com.norvex.DAFIdentifiers.ULongLong;
import com.norvex.DAIS.DataAccess.Group.Home;
import com.norvex.DAIS.DataAccess.Group.Manager;
import com.norvex.DAIS.DataAccess.Group.State;
import com.norvex.DAIS.DataAccess.GroupEntry.Description;
import com.norvex.DAIS.DataAccess.GroupEntry.Descriptions;
import com.norvex.DAIS.DataAccess.GroupEntry.Results;
import com.norvex.DAIS.DataAccess.IO.Callback;
import com.norvex.DAIS.DataAccess.IO.ItemState;
import com.norvex.DAIS.DataAccess.IO.ItemStates;
import com.norvex.DAIS.DataAccess.Session;
import com.norvex.DAIS.ItemError;
import com.norvex.DAIS.ItemErrors;
import com.norvex.DAIS.ItemID;
import com.norvex.DAIS.ServerItemIdentification;
import com.norvex.DAIS.ServerItemIdentification_tagItem;
import java.time.Instant;
import java.time.ZoneOffset;
import java.time.format.DateTimeFormatter;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.TimeUnit;

/**
 * The subscription of the real-time part: a group of the simulated server's measurement values subscribed at 1 s
 * on a data-access session, and a table of what its callback receives, one row a second for the watch time.
 *
 * <p>The Java API has no browse calls, so the item paths are built from the simulated server's name format
 * ("Grid.S001.B01.M001" for substation 1, bay 1, measurement 1; an item is its measurement's path, "." and the
 * property name) and the output says so.
 */
final class SubscriptionTable {
    private static final String PART = "real-time data";
    private static final String GROUP = "demo feeders";
    private static final long RATE_MS = 1000;
    private static final int SUBSTATION = 1;
    private static final int BAYS = 2;
    private static final int MEASUREMENTS = 10;
    private static final String PROPERTY = "value";
    private static final DateTimeFormatter CLOCK =
            DateTimeFormatter.ofPattern("HH:mm:ss.SSS").withZone(ZoneOffset.UTC);

    private SubscriptionTable() {
    }

    /** Subscribes the group on the session, prints the table for watchSeconds and records the outcome. */
    static void run(long session, int watchSeconds, Summary summary) throws Exception {
        List<String> paths = itemPaths();
        Descriptions entries = new Descriptions();
        for (int i = 0; i < paths.size(); ++i) {
            entries.add(entryByPath(paths.get(i), i + 1));
        }
        State state = new State();
        state.setName(GROUP);
        state.setUpdate_rate(RATE_MS);
        state.setActive(true);
        long group = Home._create_group(Session._group_home(session), state, RATE_MS);
        Watcher watcher = new Watcher(paths.get(0));
        try {
            Manager._cllbck(group, watcher);
            ItemErrors errors = new ItemErrors();
            Results results = Manager._create_entries(group, entries, errors);
            System.out.printf("%n  group \"%s\" at %d ms: %d items subscribed, %d refused%n", GROUP, RATE_MS,
                    results.size(), errors.size());
            for (ItemError e : errors) {
                System.out.printf("    refused %s: %d %s%n", e.getPathname(), e.getErr(), e.getReason());
            }
            watch(watcher, results.size(), watchSeconds, summary);
        } finally {
            // Withdraws the callback before the group goes, so that no report arrives afterwards.
            Manager._destroy(group);
        }
    }

    /** The value items of the first measurements of the first bays of substation 1, listed as they are made. */
    private static List<String> itemPaths() {
        System.out.printf("  items of substation %d, %d measurement values:%n", SUBSTATION, BAYS * MEASUREMENTS);
        List<String> paths = new ArrayList<>();
        for (int b = 1; b <= BAYS; ++b) {
            String bay = String.format("Grid.S%03d.B%02d", SUBSTATION, b);
            StringBuilder line = new StringBuilder("    " + bay + ":");
            for (int m = 1; m <= MEASUREMENTS; ++m) {
                String measurement = String.format("M%03d", m);
                paths.add(bay + "." + measurement + "." + PROPERTY);
                line.append(' ').append(measurement);
            }
            System.out.println(line.append("  (each ." + PROPERTY + ")"));
        }
        System.out.println("  (the Java API has no browse calls: these paths follow the simulated server's name"
                + " format, Grid.Snnn.Bnn.Mnnn.property)");
        return paths;
    }

    private static Description entryByPath(String path, long clientHandle) {
        ItemID none = new ItemID();
        none.setResource(zeroResource());
        none.setProperty(zeroResource());
        ServerItemIdentification_tagItem item = new ServerItemIdentification_tagItem();
        item.setItem(none);
        item.setPathName(path);
        ServerItemIdentification id = new ServerItemIdentification();
        id.setType(1); // by path name
        id.setI(item);
        Description d = new Description();
        d.setServer_item_id(id);
        d.setAccess_path("");
        d.setClient_handle(clientHandle);
        d.setActive(true);
        return d;
    }

    private static ResourceID zeroResource() {
        ResourceID r = new ResourceID();
        r.setContainer(new ULongLong());
        r.setFragment(new ULongLong());
        return r;
    }

    /** One row a second for watchSeconds, then the totals line. */
    private static void watch(Watcher watcher, int items, int watchSeconds, Summary summary)
            throws InterruptedException {
        System.out.printf("%n  %-12s  %7s  %7s  %7s  %9s  %12s  %8s  %s%n", "time (UTC)", "reports", "changes",
                "items", "updates/s", "latency mean", "max", "last value of " + watcher.sampleName());
        System.out.println("  (a row a second; latency: from the server's time stamp of a value to its callback, which"
                + " the group makes at its update rate, so up to about a second)");
        long start = System.nanoTime();
        long rowStart = start;
        watcher.watch(true);
        for (int second = 1; second <= watchSeconds; ++second) {
            long due = start + TimeUnit.SECONDS.toNanos(second);
            for (long left = due - System.nanoTime(); left > 0; left = due - System.nanoTime()) {
                TimeUnit.NANOSECONDS.sleep(left); // the demo's watching time
            }
            long now = System.nanoTime();
            Row row = watcher.takeRow();
            double seconds = (now - rowStart) / 1e9;
            rowStart = now;
            System.out.printf("  %-12s  %7d  %7d  %3d/%-3d  %9.1f  %9.1f ms  %5.1f ms  %s%n",
                    CLOCK.format(Instant.now()), row.reports, row.changes, row.items, items, row.changes / seconds,
                    row.latencyMeanMs(), row.latencyMaxMs, row.sample);
        }
        watcher.watch(false);
        double seconds = (System.nanoTime() - start) / 1e9;
        Row total = watcher.total();
        String line = String.format("%d items, %d value changes in %.1f s (%.1f per second), latency mean %.1f ms,"
                + " max %.1f ms", items, total.changes, seconds, total.changes / seconds, total.latencyMeanMs(),
                total.latencyMaxMs);
        System.out.printf("%n  %s%n", line);
        boolean ok = items > 0 && total.changes > 0;
        summary.record(PART, ok ? line : "no value changes arrived in " + watchSeconds + " s", ok);
    }

    /** What the callback received in one row's time (or in all). */
    private static final class Row {
        long reports;
        long changes;
        int items;
        long latencyCount;
        double latencySumMs;
        double latencyMaxMs;
        String sample = "-";

        double latencyMeanMs() {
            return latencyCount > 0 ? latencySumMs / latencyCount : 0;
        }
    }

    /** The group's callback: counts the value changes it receives while watching. Called on library threads. */
    private static final class Watcher implements Callback {
        private final String sampleName;
        private boolean watching;
        private Row row = new Row();
        private final Row total = new Row();
        private final Set<Long> changed = new HashSet<>();

        Watcher(String sampleName) {
            this.sampleName = sampleName;
        }

        String sampleName() {
            return sampleName;
        }

        synchronized void watch(boolean on) {
            watching = on;
        }

        /** The row since the last call, and a fresh one begun. */
        synchronized Row takeRow() {
            Row done = row;
            done.items = changed.size();
            row = new Row();
            row.sample = done.sample;
            changed.clear();
            return done;
        }

        synchronized Row total() {
            return total;
        }

        @Override
        public synchronized void on_data_change(int transactionId, boolean allGood, ItemStates states) {
            if (!watching) {
                return;
            }
            long now = System.currentTimeMillis();
            ++row.reports;
            ++total.reports;
            for (ItemState s : states) {
                ++row.changes;
                ++total.changes;
                changed.add(s.getClient_handle());
                if (s.getTime_stamp() != null && s.getTime_stamp().getTime() > 0) {
                    double latencyMs = Math.max(now - s.getTime_stamp().getTime(), 0);
                    for (Row r : new Row[] {row, total}) {
                        ++r.latencyCount;
                        r.latencySumMs += latencyMs;
                        r.latencyMaxMs = Math.max(r.latencyMaxMs, latencyMs);
                    }
                }
                if (s.getClient_handle() == 1 && s.getValue() != null && s.getValue().getV() != null) {
                    row.sample = String.format("%.1f", s.getValue().getV().getDouble_value());
                }
            }
        }

        @Override
        public void on_read_complete(int transactionId, boolean allGood, ItemStates states, ItemErrors errors) {
        }

        @Override
        public void on_write_complete(int transactionId, ItemErrors errors) {
        }
    }
}
