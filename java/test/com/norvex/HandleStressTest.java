package com.norvex;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.norvex.DAFDescriptions.ResourceDescriptionIterator;
import com.norvex.DAFDescriptions.ResourceDescriptionSequence;
import com.norvex.DAFIdentifiers.ResourceID;
import com.norvex.DAFIdentifiers.ResourceIDSequence;
import com.norvex.DAFIdentifiers.URISequence;
import com.norvex.DAIS.DataAccess.Group.Home;
import com.norvex.DAIS.DataAccess.Group.Manager;
import com.norvex.DAIS.DataAccess.GroupEntry.Descriptions;
import com.norvex.DAIS.DataAccess.GroupEntry.Results;
import com.norvex.DAIS.DataAccess.Session;
import com.norvex.DAIS.HSDAObject;
import com.norvex.DAIS.ItemErrors;
import com.norvex.GDAExtensions.ExtendedGDAObject;
import com.norvex.common.LogControl;
import com.norvex.testing.GroupObjects;
import com.norvex.testing.RecordingCallback;
import com.norvex.testing.SimulatedServers;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Queue;
import java.util.concurrent.ConcurrentLinkedDeque;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.ThreadLocalRandom;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * Eight Java threads create, use and destroy data-access sessions, groups whose callbacks fire every 100 ms and
 * model-query iterators against the simulated servers, while they call each other's handles, some of them just
 * destroyed (a group's destroy is now and then left to another thread while its owner goes on using it). A stale
 * handle may only ever cost a Java exception; every object is released once, so the register ends with the active
 * objects it started with. Run in a JVM of its own (ctest java.stress) under -Xcheck:jni, whose complaints and the
 * leak report of the sanitizer build fail the run.
 */
@Tag("stress")
class HandleStressTest {
    private static final int THREADS = 8;
    // Each thread starts new cycles for this long (after its first two).
    private static final long WORK_MS = 3000;
    private static final long JOIN_MS = 120_000;
    private static final long WAIT_MS = 20_000;
    private static final int UPDATE_RATE_MS = 100;
    private static final String[] PATHS = {"Grid.S001.B01.M001.value", "Grid.S002.B02.M005.value"};
    // Handles of destroyed objects kept for the stale calls.
    private static final int DEAD_KEPT = 64;

    private final Queue<Throwable> failures = new ConcurrentLinkedQueue<>();
    private final ConcurrentLinkedDeque<Long> liveSessions = new ConcurrentLinkedDeque<>();
    private final ConcurrentLinkedDeque<Long> liveGroups = new ConcurrentLinkedDeque<>();
    private final ConcurrentLinkedDeque<Long> deadSessions = new ConcurrentLinkedDeque<>();
    private final ConcurrentLinkedDeque<Long> deadHomes = new ConcurrentLinkedDeque<>();
    private final ConcurrentLinkedDeque<Long> deadGroups = new ConcurrentLinkedDeque<>();
    private final ConcurrentLinkedDeque<Long> deadIterators = new ConcurrentLinkedDeque<>();
    // Groups whose destroy another thread takes over.
    private final Queue<Long> handedOff = new ConcurrentLinkedQueue<>();
    private final AtomicInteger groupCycles = new AtomicInteger();
    private final AtomicInteger iteratorCycles = new AtomicInteger();
    private final AtomicInteger staleCalls = new AtomicInteger();
    private final AtomicInteger refusedAsInvalid = new AtomicInteger();

    private static Path bridgeLog;
    private static SimulatedServers bus;
    private static long hsda;
    private static long gda;
    private static ResourceID breaker;
    private static ResourceID name;

    /** The register's statistics line, as LogControl writes it to the bridge's log. */
    private record Totals(int active, String activeKB, int created, int released) {
    }

    private static final Pattern STATS = Pattern.compile("ObjectRegister::stats - active objects: (\\d+) "
            + "\\(([\\d.]+)KB\\); total # objects created: (\\d+) \\([\\d.]+KB\\); total # objects released: (\\d+)");

    private static Totals registerTotals() throws Exception {
        assertTrue(LogControl._setLogMask(5, 1));
        // Off again: the register's own lines would fill the log during the run.
        assertTrue(LogControl._setLogMask(5, 0));
        Matcher m = STATS.matcher(Files.readString(bridgeLog, StandardCharsets.ISO_8859_1));
        Totals last = null;
        while (m.find()) {
            last = new Totals(Integer.parseInt(m.group(1)), m.group(2), Integer.parseInt(m.group(3)),
                    Integer.parseInt(m.group(4)));
        }
        assertNotNull(last, "no statistics line in " + bridgeLog);
        return last;
    }

    @BeforeAll
    static void connect() throws Exception {
        onOwnThread(() -> {
            String library = System.getProperty("holtar.library");
            System.load(library);
            // The logs go to the working directory the test is run in, which is its own; an
            // earlier run's are removed first.
            Path dir = Path.of("").toAbsolutePath();
            bridgeLog = dir.resolve("bridge.log");
            Files.deleteIfExists(bridgeLog);
            Files.deleteIfExists(dir.resolve("main.log"));
            // Wipe and message headers, flushed at every line; far too large to wrap.
            assertTrue(LogControl._initFileLog(0, bridgeLog.toString(), 500_000_000L, 0x15));
            assertTrue(LogControl._initFileLog(1, dir.resolve("main.log").toString(), 500_000_000L, 0x15));
            bus = new SimulatedServers(library, "junitstress");
            hsda = HSDAObject._GetPYLHSDAObject(bus.initialContext(), 0, null, bus.hsda().id(), bus.hsda().path(),
                    null, null, "stress");
            assertNotEquals(0, hsda);
            gda = ExtendedGDAObject._GetPYLExtendedGDAObject(bus.initialContext(), 0, null, bus.gda().id(),
                    bus.gda().path(), "junitstress.gda.events", null, null);
            assertNotEquals(0, gda);
            URISequence uris = new URISequence();
            uris.add("cim:Breaker");
            uris.add("cim:IdentifiedObject.name");
            ResourceIDSequence ids = ExtendedGDAObject._get_resource_ids(gda, uris);
            breaker = ids.get(0);
            name = ids.get(1);
        });
    }

    @AfterAll
    static void disconnect() throws Exception {
        onOwnThread(() -> {
            try {
                if (gda != 0) {
                    ExtendedGDAObject._DestroyExtendedGDAObject(gda, 0, 0);
                }
                if (hsda != 0) {
                    HSDAObject._DestroyHSDAObject(false, hsda, 0, 0);
                }
            } finally {
                if (bus != null) {
                    bus.close();
                }
            }
        });
    }

    /**
     * The classes of this test, holtar.jar's among them, come from the test launcher's class loader, not from the
     * system class loader that a library thread's class look-ups see: the callback still builds its values.
     */
    @Test
    void aGroupCallbackOnALibraryThreadFindsTheClassesOfTheLoaderThatLoadedTheLibrary() throws Exception {
        onOwnThread(() -> {
            assertNotEquals(ClassLoader.getSystemClassLoader(), Manager.class.getClassLoader());
            long session = HSDAObject._create_data_access_session(false, hsda, "class loader");
            try {
                long group = Home._create_group(Session._group_home(session),
                        GroupObjects.state("g", UPDATE_RATE_MS, true), UPDATE_RATE_MS);
                try {
                    Descriptions descriptions = new Descriptions();
                    GroupObjects.addByPath(descriptions, PATHS[0], 7);
                    Manager._create_entries(group, descriptions, new ItemErrors());
                    RecordingCallback callback = new RecordingCallback();
                    Manager._cllbck(group, callback);
                    // The first report may run on this thread; the next ones come from the library's.
                    assertTrue(callback.awaitChanges(3, WAIT_MS), "no changes at the group's callback");
                    assertArrayEquals(new long[] {7}, callback.changeHandles());
                } finally {
                    Manager._destroy(group);
                }
            } finally {
                Session._destroy(session);
            }
        });
    }

    @Test
    void threadsCreateUseAndDestroyWhileOthersCallTheirHandles() throws Exception {
        onOwnThread(() -> {
            Totals start = registerTotals();
            long began = System.nanoTime();
            runThreads();
            // What was handed over last and found no taker.
            for (Long group; (group = handedOff.poll()) != null;) {
                Manager._destroy(group);
            }
            System.out.printf("HandleStressTest: %d group cycles, %d iterator cycles, %d calls on others' handles "
                    + "(%d refused as invalid) in %d ms%n", groupCycles.get(), iteratorCycles.get(), staleCalls.get(),
                    refusedAsInvalid.get(), (System.nanoTime() - began) / 1_000_000);

            assertEquals(List.of(), failures.stream().map(HandleStressTest::describe).collect(Collectors.toList()));
            assertTrue(groupCycles.get() >= THREADS, "group cycles: " + groupCycles.get());
            assertTrue(iteratorCycles.get() >= THREADS, "iterator cycles: " + iteratorCycles.get());
            assertTrue(refusedAsInvalid.get() > 0, "no call on a destroyed handle was refused");
            Totals end = registerTotals();
            assertEquals(start.active(), end.active(), "active objects");
            assertEquals(start.activeKB(), end.activeKB(), "active KB");
            assertEquals(end.created() - start.created(), end.released() - start.released(), "created and released");
            assertFalse(Files.readString(bridgeLog, StandardCharsets.ISO_8859_1).contains("Object mismatch"));
        });
    }

    private void runThreads() throws InterruptedException {
        long deadline = System.nanoTime() + WORK_MS * 1_000_000;
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < THREADS; ++t) {
            int index = t;
            Thread thread = new Thread(() -> work(index, deadline), "stress-" + t);
            threads.add(thread);
            thread.start();
        }
        long joinBy = System.nanoTime() + JOIN_MS * 1_000_000;
        for (Thread thread : threads) {
            thread.join(Math.max(1, (joinBy - System.nanoTime()) / 1_000_000));
            assertFalse(thread.isAlive(), thread.getName() + " still runs");
        }
    }

    private void work(int index, long deadline) {
        try {
            // Each thread makes one group and one iterator at least, however late it starts.
            for (int n = 0; (n < 2 || System.nanoTime() < deadline) && failures.isEmpty(); ++n) {
                takeOverHandedOff();
                if ((index + n) % 2 == 0) {
                    groupCycle(index, n);
                } else {
                    iteratorCycle(n);
                }
                for (int k = 0; k < 4; ++k) {
                    callOthers(index * 1000 + n * 10 + k);
                }
            }
        } catch (Throwable e) {
            failures.add(e);
        }
    }

    /** A session with a subscribed group; the group's destroy now and then left to another thread. */
    private void groupCycle(int index, int n) throws Exception {
        long session = HSDAObject._create_data_access_session(false, hsda, "stress " + index + "." + n);
        long group = 0;
        try {
            liveSessions.add(session);
            long home = Session._group_home(session);
            group = Home._create_group(home, GroupObjects.state("g", UPDATE_RATE_MS, true), UPDATE_RATE_MS);
            liveGroups.add(group);
            Descriptions descriptions = new Descriptions();
            for (int k = 0; k < PATHS.length; ++k) {
                GroupObjects.addByPath(descriptions, PATHS[k], k + 1);
            }
            ItemErrors errors = new ItemErrors();
            Results results = Manager._create_entries(group, descriptions, errors);
            assertEquals("", GroupObjects.describe(errors));
            long[] serverHandles = GroupObjects.serverHandles(results);
            RecordingCallback callback = new RecordingCallback();
            Manager._cllbck(group, callback);
            assertTrue(callback.awaitChanges(2, WAIT_MS), "no changes at the group's callback");
            assertEquals(PATHS.length, Manager._sync_read(group, 0, serverHandles, new ItemErrors()).size());

            liveGroups.remove(group);
            long mine = group;
            group = 0;
            if (n % 3 == 1) {
                // Another thread destroys it, maybe while it is still used here.
                handedOff.add(mine);
                for (int k = 0; k < 3; ++k) {
                    mayBeStale(() -> Manager._sync_read(mine, 0, serverHandles, new ItemErrors()));
                }
            } else {
                Manager._destroy(mine);
                keepDead(deadGroups, mine);
            }
            liveSessions.remove(session);
            long ended = session;
            session = 0;
            Session._destroy(ended);
            keepDead(deadSessions, ended);
            keepDead(deadHomes, home);
            groupCycles.incrementAndGet();
        } finally {
            // After a failure: released all the same, so that the run ends cleanly.
            liveGroups.remove(group);
            liveSessions.remove(session);
            if (group != 0) {
                Manager._destroy(group);
            }
            if (session != 0) {
                Session._destroy(session);
            }
        }
    }

    /** An extent query read in a few batches, released open or exhausted. */
    private void iteratorCycle(int n) throws Exception {
        ResourceIDSequence properties = new ResourceIDSequence();
        properties.add(name);
        ResourceDescriptionIterator rows = ExtendedGDAObject._get_extent_values(gda, properties, breaker);
        long handle = rows.getHandle();
        try {
            assertTrue(rows.maxLeft() > 0);
            ResourceDescriptionSequence batch = new ResourceDescriptionSequence();
            int read = 0;
            boolean more = true;
            for (int k = 0; more && (n % 4 == 3 || k < 3); ++k) {
                more = rows.nextN(n % 4 == 3 ? 60 : 10, batch);
                read += batch.size();
            }
            assertTrue(read > 0);
        } finally {
            rows.release();
        }
        keepDead(deadIterators, handle);
        iteratorCycles.incrementAndGet();
    }

    /** Destroys the groups other threads handed over. */
    private void takeOverHandedOff() throws Exception {
        for (Long group; (group = handedOff.poll()) != null;) {
            Manager._destroy(group);
            keepDead(deadGroups, group);
        }
    }

    /** One call on a handle of another thread: live (it may die meanwhile) or already destroyed. */
    private void callOthers(int transactionId) {
        ThreadLocalRandom random = ThreadLocalRandom.current();
        switch (random.nextInt(6)) {
            case 0 -> onHandle(liveSessions, h -> Session._group_home(h));
            case 1 -> onHandle(liveGroups, h -> Manager._sync_read(h, 0, new long[0], new ItemErrors()));
            case 2 -> onHandle(deadSessions, h -> Session._group_home(h));
            case 3 -> onHandle(deadGroups, h -> Manager._refresh(h, 0, transactionId));
            case 4 -> onHandle(deadIterators, h -> ResourceDescriptionIterator.max_left(h));
            default -> onHandle(deadHomes, h -> {
                // Made only where the address serves again: then released at once.
                long group = Home._create_group(h, GroupObjects.state("stale", 1000, false), 1000);
                Manager._destroy(group);
            });
        }
    }

    private interface HandleCall {
        void call(long handle) throws Exception;
    }

    private interface Call {
        void call() throws Exception;
    }

    private void onHandle(ConcurrentLinkedDeque<Long> handles, HandleCall call) {
        Long handle = handles.peekLast();
        if (handle != null) {
            staleCalls.incrementAndGet();
            mayBeStale(() -> call.call(handle));
        }
    }

    /**
     * A call on a handle that may have been destroyed: it either works or throws a Java exception of the library
     * (the refusal of a destroyed handle, or what the object says to a caller that is not its owner).
     */
    private void mayBeStale(Call call) {
        try {
            call.call();
        } catch (RuntimeException e) {
            failures.add(e);
        } catch (Exception e) {
            if (String.valueOf(e.getMessage()).contains("Invalid handle")) {
                refusedAsInvalid.incrementAndGet();
            }
        }
    }

    /**
     * Runs body on a thread of its own, ended when this returns. The library keeps per-thread records that go when
     * their thread ends; the launcher's thread, which runs the tests, lives on into the leak check at exit.
     */
    private static void onOwnThread(Call body) throws Exception {
        AtomicReference<Throwable> thrown = new AtomicReference<>();
        Thread thread = new Thread(() -> {
            try {
                body.call();
            } catch (Throwable e) {
                thrown.set(e);
            }
        }, "holtar-calls");
        thread.start();
        thread.join(JOIN_MS);
        assertFalse(thread.isAlive(), "the calls did not end");
        Throwable e = thrown.get();
        if (e instanceof Exception x) {
            throw x;
        }
        if (e instanceof Error x) {
            throw x;
        }
    }

    private static void keepDead(ConcurrentLinkedDeque<Long> dead, long handle) {
        dead.add(handle);
        while (dead.size() > DEAD_KEPT) {
            dead.pollFirst();
        }
    }

    private static String describe(Throwable e) {
        StringBuilder b = new StringBuilder(e.toString());
        for (StackTraceElement frame : e.getStackTrace()) {
            b.append("\n  at ").append(frame);
        }
        return b.toString();
    }
}
