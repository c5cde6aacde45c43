package demo;

import com.norvex.DAFDescriptions.PropertyValue;
import com.norvex.DAFDescriptions.ResourceDescription;
import com.norvex.DAFDescriptions.ResourceDescriptionIterator;
import com.norvex.DAFDescriptions.ResourceDescriptionSequence;
import com.norvex.DAFDescriptions.SimpleValue;
import com.norvex.DAFIdentifiers.ResourceID;
import com.norvex.DAFIdentifiers.ResourceIDSequence;
import com.norvex.DAFIdentifiers.URISequence;
import com.norvex.DAFQuery.Association;
import com.norvex.GDAExtensions.ExtendedGDAObject;
import java.util.List;

/** The model part: the GDA server object of the simulated model service, a class extent and a related query. */
final class ModelPart {
    private static final String PART = "model data";
    // The simple value types shown.
    private static final int STRING = 3;
    private static final int INT = 5;
    private static final int DOUBLE = 7;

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
            System.out.printf("  connected to the GDA service (%s), model version %d%n", valid ? "valid" : "not valid",
                    ExtendedGDAObject._current_version(gda));
            summary.record(PART, "server object connected", valid);
            query(gda, summary);
        } finally {
            ExtendedGDAObject._DestroyExtendedGDAObject(gda, 0, 0);
        }
    }

    private static void query(long gda, Summary summary) throws Exception {
        URISequence uris = new URISequence();
        uris.addAll(List.of("cim:Breaker", "cim:VoltageLevel", "cim:IdentifiedObject.name",
                "cim:VoltageLevel.nominalVoltage", "cim:VoltageLevel.Substation", "cim:Substation_2",
                "cim:Switch.ratedCurrent"));
        ResourceIDSequence ids = ExtendedGDAObject._get_resource_ids(gda, uris);
        ResourceID breaker = ids.get(0);
        ResourceID voltageLevel = ids.get(1);
        ResourceID name = ids.get(2);
        ResourceID nominal = ids.get(3);
        ResourceID inSubstation = ids.get(4);
        ResourceID substation2 = ids.get(5);
        ResourceID rated = ids.get(6);
        System.out.printf("  resolved %d URIs to resource identifiers%n", ids.size());

        // The extent of a class, paged 50 at a time.
        ResourceDescriptionIterator breakers = ExtendedGDAObject._get_extent_values(gda, properties(name, rated),
                breaker);
        long left = breakers.maxLeft();
        int[] pages = {0};
        ResourceDescriptionSequence all = readAll(breakers, 50, pages);
        System.out.printf("%n  extent of cim:Breaker: %d on the server, %d read in %d pages of 50%n", left,
                all.size(), pages[0]);
        showSome(all, List.of(name, rated), List.of("name", "ratedCurrent"), 3);
        summary.record(PART, "extent of cim:Breaker: " + all.size() + " breakers in " + pages[0] + " pages",
                !all.isEmpty());

        // A related query: the voltage levels of one substation.
        Association levelsOf = new Association();
        levelsOf.setProperty(inSubstation);
        levelsOf.setType(voltageLevel);
        levelsOf.setInverse(true);
        ResourceDescriptionIterator related = ExtendedGDAObject._get_related_values(gda, properties(name, nominal),
                levelsOf, substation2);
        ResourceDescriptionSequence levels = readAll(related, 10, pages);
        System.out.printf("%n  voltage levels of cim:Substation_2: %d%n", levels.size());
        showSome(levels, List.of(name, nominal), List.of("name", "nominalVoltage"), 10);
        summary.record(PART, "related query: " + levels.size() + " voltage levels of Substation 2",
                !levels.isEmpty());
    }

    private static ResourceIDSequence properties(ResourceID... ids) {
        ResourceIDSequence sequence = new ResourceIDSequence();
        sequence.addAll(List.of(ids));
        return sequence;
    }

    /** Every description of an iterator, fetched in pages; the iterator released. */
    private static ResourceDescriptionSequence readAll(ResourceDescriptionIterator it, int page, int[] pages)
            throws Exception {
        ResourceDescriptionSequence all = new ResourceDescriptionSequence();
        pages[0] = 0;
        try {
            boolean more = true;
            while (more) {
                ResourceDescriptionSequence batch = new ResourceDescriptionSequence();
                more = it.nextN(page, batch);
                ++pages[0];
                all.addAll(batch);
            }
        } finally {
            it.release();
        }
        return all;
    }

    private static void showSome(ResourceDescriptionSequence descs, List<ResourceID> properties, List<String> names,
            int most) {
        for (int i = 0; i < descs.size() && i < most; ++i) {
            StringBuilder line = new StringBuilder("    ");
            for (int p = 0; p < properties.size(); ++p) {
                line.append(p == 0 ? "" : ", ").append(names.get(p)).append('=')
                        .append(valueOf(descs.get(i), properties.get(p)));
            }
            System.out.println(line);
        }
        if (descs.size() > most) {
            System.out.printf("    ... and %d more%n", descs.size() - most);
        }
    }

    private static String valueOf(ResourceDescription desc, ResourceID property) {
        for (PropertyValue pv : desc.getValues()) {
            if (same(pv.getProperty(), property)) {
                return text(pv.getValue());
            }
        }
        return "-";
    }

    private static boolean same(ResourceID a, ResourceID b) {
        return a.getContainer().getHigh() == b.getContainer().getHigh()
                && a.getContainer().getLow() == b.getContainer().getLow()
                && a.getFragment().getHigh() == b.getFragment().getHigh()
                && a.getFragment().getLow() == b.getFragment().getLow();
    }

    private static String text(SimpleValue value) {
        if (value == null || value.getV() == null) {
            return "?";
        }
        return switch (value.getType()) {
            case STRING -> value.getV().getString_value();
            case INT -> Long.toString(value.getV().getInt_value());
            case DOUBLE -> String.format("%g", value.getV().getDouble_value());
            default -> "(value of type " + value.getType() + ")";
        };
    }
}
