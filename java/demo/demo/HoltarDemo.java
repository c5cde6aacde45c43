package demo;

import com.norvex.common.LogControl;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * The library's demo from Java: the simulated bus started in this process, then each part talks to it through
 * the com.norvex classes of holtar.jar only, and a summary closes the run. The library's log files and its
 * HOLTAR.ini go to the working directory.
 *
 * <pre>
 * java -cp holtar.jar:holtar-demo.jar demo.HoltarDemo --library libHOLTAR.so --bus-library libholtar_demo_bus.so
 *      [--broker] [--watch-seconds N]
 * </pre>
 *
 * With --broker both the library and the simulated bus use the RabbitMQ node whose address and credentials
 * scripts/broker exported (HOLTAR_TEST_BROKER_URL, _USER, _PASSWORD); otherwise the library's in-process broker.
 * --watch-seconds: how long the real-time part watches its subscribed group (10 s unless given).
 */
public final class HoltarDemo {
    /** The library's connection waits, in milliseconds. */
    private static final int CONNECT_WAIT_MS = 20000;
    private static final long LOG_FILE_SIZE = 10_000_000;
    private static final long LOG_FILES = 7;
    private static final int WATCH_SECONDS = 10;

    private interface Part {
        void run(Connection bus, SimulatedBus simulated, Summary summary) throws Exception;
    }

    private record NamedPart(String name, Part part) {
    }

    private HoltarDemo() {
    }

    public static void main(String[] args) throws InterruptedException {
        String library = null;
        String busLibrary = null;
        boolean broker = false;
        int watchSeconds = WATCH_SECONDS;
        for (int i = 0; i < args.length; ++i) {
            if (args[i].equals("--broker")) {
                broker = true;
            } else if (args[i].equals("--library") && i + 1 < args.length) {
                library = args[++i];
            } else if (args[i].equals("--bus-library") && i + 1 < args.length) {
                busLibrary = args[++i];
            } else if (args[i].equals("--watch-seconds") && i + 1 < args.length) {
                watchSeconds = seconds(args[++i]);
            } else {
                usage();
            }
        }
        if (library == null || busLibrary == null) {
            usage();
        }
        // The demo runs on a thread of its own that ends before the exit, so that the library's per-thread
        // state of that thread is freed like that of any application thread.
        String libraryPath = Path.of(library).toAbsolutePath().toString();
        String busLibraryPath = Path.of(busLibrary).toAbsolutePath().toString();
        Connection bus = broker ? brokerConnection() : new Connection("inproc://demo", null, null);
        boolean[] ok = {false};
        int watch = watchSeconds;
        Thread demo = new Thread(() -> {
            try {
                ok[0] = run(libraryPath, busLibraryPath, bus, watch);
            } catch (IOException e) {
                System.err.println("demo: " + e);
            }
        }, "demo");
        demo.start();
        demo.join();
        System.exit(ok[0] ? 0 : 1);
    }

    private static void usage() {
        System.err.println("usage: demo.HoltarDemo --library libHOLTAR.so --bus-library libholtar_demo_bus.so"
                + " [--broker] [--watch-seconds N]");
        System.exit(2);
    }

    /** A watch time from 1 to 3600 seconds. */
    private static int seconds(String text) {
        try {
            int n = Integer.parseInt(text);
            if (n >= 1 && n <= 3600) {
                return n;
            }
        } catch (NumberFormatException e) {
            // the usage below
        }
        System.err.println("demo: --watch-seconds takes a number of seconds from 1 to 3600");
        usage();
        return 0;
    }

    /** The connection to the RabbitMQ node of scripts/broker. */
    private static Connection brokerConnection() {
        String url = System.getenv("HOLTAR_TEST_BROKER_URL");
        String user = System.getenv("HOLTAR_TEST_BROKER_URL_USER");
        if (url == null || !url.startsWith("amqp://") || user == null || user.isEmpty()) {
            System.err.println("demo: --broker needs the node of scripts/broker (HOLTAR_TEST_BROKER_URL)");
            System.exit(2);
        }
        return new Connection(url, user, System.getenv("HOLTAR_TEST_BROKER_URL_PASSWORD"));
    }

    private static boolean run(String library, String busLibrary, Connection bus, int watchSeconds)
            throws IOException {
        boolean broker = bus.user() != null;
        Files.writeString(Path.of("HOLTAR.ini"), "[INIT_PARAM]\nHSDA_WAIT=" + CONNECT_WAIT_MS + "\nTSDA_WAIT="
                + CONNECT_WAIT_MS + "\nGDA_WAIT=" + CONNECT_WAIT_MS + "\n");
        System.load(library);
        LogControl._initFileLog(0, "holtar-bridge.log", LOG_FILE_SIZE, LOG_FILES);
        LogControl._initFileLog(1, "holtar.log", LOG_FILE_SIZE, LOG_FILES);
        System.out.printf("HOLTAR demo from Java on %s%n", broker ? bus.initialContext() : "the in-process broker");

        Summary summary = new Summary();
        NamedPart[] parts = {
            new NamedPart("real-time data (HSDA)",
                    (b, s, sum) -> RealtimePart.run(b, s.realtime(), watchSeconds, sum)),
            new NamedPart("historical data (TSDA)", (b, s, sum) -> HistoryPart.run(b, s.history(), sum)),
            new NamedPart("model data (GDA)", (b, s, sum) -> ModelPart.run(b, s.model(), sum)),
            new NamedPart("aggregated objects (HSDA and TSDA)", AggregatedPart::run),
        };
        try (SimulatedBus simulated = new SimulatedBus(busLibrary, library, bus.initialContext(), bus.user(),
                bus.password())) {
            for (NamedPart part : parts) {
                System.out.printf("%n== %s ==%n", part.name());
                try {
                    part.part().run(bus, simulated, summary);
                } catch (Exception e) {
                    summary.record(part.name().replaceFirst(" \\(.*", ""), "failed: " + e, false);
                }
            }
        }
        summary.print();
        return summary.allOk();
    }
}
