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
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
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

    /**
     * One row per report the callback receives during watchSeconds, as it arrives, then the totals line. A row
     * shows what one report delivered: its items, the time since the report before, the latency of its values and
     * how far the sample item's value moved (the simulated server advances every value by 1 at each poll, so 1 is
     * every poll delivered and 2 a poll whose values the group's next report replaced).
     */
    private static void watch(Watcher watcher, int items, int watchSeconds, Summary summary)
            throws InterruptedException {
        System.out.printf("%n  %-12s  %7s  %9s  %12s  %8s  %5s  %s%n", "time (UTC)", "items", "gap", "latency mean",
                "max", "step", "value of " + watcher.sampleName());
        System.out.println("  (a row per report of the group's callback; gap: since the report before; latency: from"
                + " the server's time stamp of a value to its report; step: how far the value moved since the report"
                + " before)");
        long start = System.nanoTime();
        long end = start + TimeUnit.SECONDS.toNanos(watchSeconds);
        watcher.watch(true);
        for (long left = end - System.nanoTime(); left > 0; left = end - System.nanoTime()) {
            Row row = watcher.reports.poll(left, TimeUnit.NANOSECONDS);
            if (row != null) {
                System.out.printf("  %-12s  %3d/%-3d  %6s ms  %9.1f ms  %5.1f ms  %5s  %s%n",
                        CLOCK.format(Instant.ofEpochMilli(row.atMs)), row.items, items,
                        row.gapMs < 0 ? "-" : Long.toString(row.gapMs), row.latencyMeanMs(), row.latencyMaxMs,
                        row.step, row.sample);
            }
        }
        watcher.watch(false);
        double seconds = (System.nanoTime() - start) / 1e9;
        Row total = watcher.total();
        String line = String.format("%d items, %d reports with %d value changes in %.1f s (%.1f per second), "
                + "latency mean %.1f ms, max %.1f ms; %d reports moved the sample value by more than one step",
                items, total.reports, total.changes, seconds, total.changes / seconds, total.latencyMeanMs(),
                total.latencyMaxMs, watcher.skips());
        System.out.printf("%n  %s%n", line);
        boolean ok = items > 0 && total.changes > 0;
        summary.record(PART, ok ? line : "no value changes arrived in " + watchSeconds + " s", ok);
    }

    /** What one report delivered (or, for the total, all of them). */
    private static final class Row {
        long atMs;
        long gapMs = -1;
        long reports;
        long changes;
        int items;
        long latencyCount;
        double latencySumMs;
        double latencyMaxMs;
        String step = "-";
        String sample = "-";

        double latencyMeanMs() {
            return latencyCount > 0 ? latencySumMs / latencyCount : 0;
        }

        void addLatency(double ms) {
            ++latencyCount;
            latencySumMs += ms;
            latencyMaxMs = Math.max(latencyMaxMs, ms);
        }
    }

    /** The group's callback: a row per report while watching. Called on library threads. */
    private static final class Watcher implements Callback {
        private final String sampleName;
        private boolean watching;
        private final Row total = new Row();
        private long lastReportMs = -1;
        private double lastSample = Double.NaN;
        private long skips;
        final BlockingQueue<Row> reports = new LinkedBlockingQueue<>();

        Watcher(String sampleName) {
            this.sampleName = sampleName;
        }

        String sampleName() {
            return sampleName;
        }

        synchronized void watch(boolean on) {
            watching = on;
        }

        synchronized Row total() {
            return total;
        }

        synchronized long skips() {
            return skips;
        }

        @Override
        public synchronized void on_data_change(int transactionId, boolean allGood, ItemStates states) {
            if (!watching) {
                return;
            }
            long now = System.currentTimeMillis();
            Row row = new Row();
            row.atMs = now;
            row.gapMs = lastReportMs < 0 ? -1 : now - lastReportMs;
            lastReportMs = now;
            ++total.reports;
            Set<Long> changed = new HashSet<>();
            for (ItemState s : states) {
                ++row.changes;
                ++total.changes;
                changed.add(s.getClient_handle());
                if (s.getTime_stamp() != null && s.getTime_stamp().getTime() > 0) {
                    double latencyMs = Math.max(now - s.getTime_stamp().getTime(), 0);
                    row.addLatency(latencyMs);
                    total.addLatency(latencyMs);
                }
                if (s.getClient_handle() == 1 && s.getValue() != null && s.getValue().getV() != null) {
                    double v = s.getValue().getV().getDouble_value();
                    row.sample = String.format("%.1f", v);
                    if (!Double.isNaN(lastSample)) {
                        double step = v - lastSample;
                        row.step = String.format("%.0f", step);
                        if (step > 1) {
                            ++skips;
                        }
                    }
                    lastSample = v;
                }
            }
            row.items = changed.size();
            reports.add(row);
        }

        @Override
        public void on_read_complete(int transactionId, boolean allGood, ItemStates states, ItemErrors errors) {
        }

        @Override
        public void on_write_complete(int transactionId, ItemErrors errors) {
        }
    }
}
