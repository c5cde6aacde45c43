package demo;

import java.lang.reflect.InvocationTargetException;
import java.nio.file.Path;

/**
 * Runs the README's Java programs against the simulated bus in this process (the in-process broker), as a user runs
 * them against scripts/simbus: the connection settings they read go in as system properties of the names
 * scripts/simbus prints. Exits 1 when a program threw.
 *
 * <p>Usage: {@code ReadmeRun --library libHOLTAR.so --bus-library libholtar_demo_bus.so CLASS...}
 */
public final class ReadmeRun {
    private ReadmeRun() {
    }

    public static void main(String[] args) throws Exception {
        if (args.length < 5 || !args[0].equals("--library") || !args[2].equals("--bus-library")) {
            System.err.println("usage: ReadmeRun --library LIB --bus-library LIB CLASS...");
            System.exit(2);
        }
        String library = Path.of(args[1]).toAbsolutePath().toString();
        String busLibrary = Path.of(args[3]).toAbsolutePath().toString();
        boolean[] ok = {true};
        // On a thread of its own that ends before the exit, like the demo's.
        Thread run = new Thread(() -> {
            System.load(library);
            try (SimulatedBus bus = new SimulatedBus(busLibrary, library, "inproc://readme", null, null)) {
                System.setProperty("HOLTAR_BUS_URL", "inproc://readme");
                setService("HSDA", bus.realtime());
                setService("TSDA", bus.history());
                setService("GDA", bus.model());
                System.setProperty("HOLTAR_MAPDB", bus.startAggregated(Path.of("").toAbsolutePath().toString()));
                for (int i = 4; i < args.length; ++i) {
                    System.out.printf("== %s%n", args[i]);
                    try {
                        Class.forName(args[i]).getMethod("main", String[].class).invoke(null, (Object) new String[0]);
                        System.out.printf("== %s ran%n", args[i]);
                    } catch (InvocationTargetException e) {
                        System.out.printf("== %s failed: %s%n", args[i], e.getCause());
                        e.getCause().printStackTrace(System.out);
                        ok[0] = false;
                    } catch (ReflectiveOperationException e) {
                        System.out.printf("== %s not run: %s%n", args[i], e);
                        ok[0] = false;
                    }
                }
            }
        }, "readme");
        run.start();
        run.join();
        System.exit(ok[0] ? 0 : 1);
    }

    private static void setService(String kind, SimulatedBus.Service service) {
        System.setProperty("HOLTAR_" + kind + "_ID", service.id());
        System.setProperty("HOLTAR_" + kind + "_QUEUE", service.path());
    }
}
