package demo;

import com.norvex.GDAExtensions.ExtendedGDAObject;

/** The model part: the GDA server object of the simulated model service, connected with its event queue. */
final class ModelPart {
    private static final String PART = "model data";

    private ModelPart() {
    }

    static void run(Connection bus, SimulatedBus.Service service, Summary summary) throws Exception {
        System.out.printf("  simulated GDA server \"%s\"%n", service.name());
        long gda = ExtendedGDAObject._GetPYLExtendedGDAObject(bus.initialContext(), 0, null, service.id(),
                service.path(), "demo.gda.events", bus.user(), bus.password());
        if (gda == 0) {
            summary.record(PART, "no connection to the GDA service", false);
            return;
        }
        try {
            boolean valid = ExtendedGDAObject._validState(gda);
            System.out.printf("  connected to the GDA service (%s)%n", valid ? "valid" : "not valid");
            summary.record(PART, "server object connected", valid);
        } finally {
            ExtendedGDAObject._DestroyExtendedGDAObject(gda, 0, 0);
        }
    }
}
