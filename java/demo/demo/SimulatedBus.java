package demo;

/**
 * The demo's simulated bus in this JVM's process: a registrar, and a session manager with a data server for
 * real-time (HSDA), historical (TSDA) and model (GDA) data. Its natives live in the demo library, built from the
 * test peers, not in the product library; the library reaches these services only through the bus.
 */
final class SimulatedBus implements AutoCloseable {
    /** One simulated service as the registrar knows it. */
    record Service(String name, String id, String path) {
    }

    private final Service realtime;
    private final Service history;
    private final Service model;

    /**
     * Starts the bus. url "inproc://NAME": the services run on the broker NAME inside the product library loaded
     * from {@code library}; an "amqp://" url: on that RabbitMQ node, with the node's user and password.
     */
    SimulatedBus(String busLibrary, String library, String url, String user, String password) {
        System.load(busLibrary);
        String[] records = start(library, url, user, password);
        realtime = new Service(records[0], records[1], records[2]);
        history = new Service(records[3], records[4], records[5]);
        model = new Service(records[6], records[7], records[8]);
    }

    Service realtime() {
        return realtime;
    }

    Service history() {
        return history;
    }

    Service model() {
        return model;
    }

    /**
     * Starts the remote servers of the aggregated objects and makes their mapping database in {@code directory};
     * returns the database's data source text.
     */
    String startAggregated(String directory) {
        return startAggregatedServers(directory);
    }

    /** Silences the session manager of path {@code queue}: the session held there runs out. */
    boolean silencePath(String queue) {
        return silencePathNow(queue);
    }

    /** Takes the simulated server of path {@code queue} off the bus. */
    boolean dropPathServer(String queue) {
        return dropPathServerNow(queue);
    }

    @Override
    public void close() {
        stop();
    }

    /** The three services' name, id and queue, in the order real-time, history, model. */
    private static native String[] start(String library, String url, String user, String password);

    private static native void stop();

    private static native String startAggregatedServers(String directory);

    private static native boolean silencePathNow(String queue);

    private static native boolean dropPathServerNow(String queue);
}
