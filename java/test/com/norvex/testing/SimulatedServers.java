package com.norvex.testing;

/**
 * The simulated bus of the JUnit tests that drive the native library: a registrar, and a session manager with a data
 * server for real-time (HSDA) and model (GDA) data, in this JVM's process on the broker inside the library. Its
 * natives live in the test library named by the property holtar.test.bus, built from the test peers.
 */
public final class SimulatedServers implements AutoCloseable {
    /** One simulated service as the registrar knows it: the factories' serviceId and servicePath. */
    public record Service(String id, String path) {
    }

    private final String initialContext;
    private final Service hsda;
    private final Service gda;

    /** Starts the services on the broker {@code broker} of the library loaded from {@code library}. */
    public SimulatedServers(String library, String broker) {
        System.load(System.getProperty("holtar.test.bus"));
        String[] records = start(library, broker);
        initialContext = "inproc://" + broker;
        hsda = new Service(records[0], records[1]);
        gda = new Service(records[2], records[3]);
    }

    /** The initial context the factories name. */
    public String initialContext() {
        return initialContext;
    }

    public Service hsda() {
        return hsda;
    }

    public Service gda() {
        return gda;
    }

    @Override
    public void close() {
        stop();
    }

    /** The id and queue of the HSDA service, then of the GDA service. */
    private static native String[] start(String library, String broker);

    private static native void stop();
}
