package demo;

import com.norvex.DAFDescriptions.PropertyValue;
import com.norvex.DAFDescriptions.ResourceDescription;
import com.norvex.DAFDescriptions.ResourceDescriptionIterator;
import com.norvex.DAFDescriptions.ResourceDescriptionSequence;
import com.norvex.DAFDescriptions.PropertyValueSequence;
import com.norvex.DAFDescriptions.SimpleValue;
import com.norvex.DAFDescriptions.SimpleValue_tagV;
import com.norvex.DAFIdentifiers.ResourceID;
import com.norvex.DAFIdentifiers.ResourceIDSequence;
import com.norvex.DAFIdentifiers.URISequence;
import com.norvex.DAFQuery.Association;
import com.norvex.DAFUpdate.DifferenceModel;
import com.norvex.GDAEvents.ResourceChangeEvent;
import com.norvex.GDAFilteredQuery.FilterNode;
import com.norvex.GDAFilteredQuery.FilterNode_n;
import com.norvex.GDAFilteredQuery.FilterNodes;
import com.norvex.GDAFilteredQuery.OpFilterNode;
import com.norvex.GDAFilteredQuery.PropertyFilterNode;
import com.norvex.GDAFilteredQuery.ValueFilterNode;
import com.norvex.GDAExtensions.ExtendedGDAObject;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/** The model part: the GDA server object of the simulated model service, a class extent, a filtered and a related query, an update and its change event. */
final class ModelPart {
    private static final String PART = "model data";
    // The simple value types shown.
    private static final int STRING = 3;
    private static final int INT = 5;
    private static final int DOUBLE = 7;
    // Filter node types and the comparison of the filtered query.
    private static final int FILTER_OPERATOR = 1;
    private static final int FILTER_PROPERTY = 2;
    private static final int FILTER_VALUE = 3;
    private static final int OP_GREATER_EQUALS = 5;
    private static final long EVENT_WAIT_SECONDS = 20;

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
                "cim:Switch.ratedCurrent", "cim:Breaker_1_1_1"));
        ResourceIDSequence ids = ExtendedGDAObject._get_resource_ids(gda, uris);
        ResourceID breaker = ids.get(0);
        ResourceID voltageLevel = ids.get(1);
        ResourceID name = ids.get(2);
        ResourceID nominal = ids.get(3);
        ResourceID inSubstation = ids.get(4);
        ResourceID substation2 = ids.get(5);
        ResourceID rated = ids.get(6);
        ResourceID breaker111 = ids.get(7);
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

        // A filtered query: voltage levels of 220 kV and above.
        ResourceDescriptionIterator high = ExtendedGDAObject._get_filtered_extent_values(gda,
                properties(name, nominal), voltageLevel, atLeast(nominal, 220.0));
        ResourceDescriptionSequence highLevels = readAll(high, 10, pages);
        System.out.printf("%n  voltage levels with nominalVoltage >= 220: %d%n", highLevels.size());
        showSome(highLevels, List.of(name, nominal), List.of("name", "nominalVoltage"), 4);
        summary.record(PART, "filtered query: " + highLevels.size() + " voltage levels >= 220 kV",
                !highLevels.isEmpty());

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

        rename(gda, breaker111, name, summary);
    }

    /** An update, and the change event the server publishes for it. */
    private static void rename(long gda, ResourceID breaker111, ResourceID name, Summary summary) throws Exception {
        BlockingQueue<ResourceChangeEvent> events = new LinkedBlockingQueue<>();
        ExtendedGDAObject._callback(gda, events::add);
        long before = ExtendedGDAObject._current_version(gda);
        PropertyValue newName = new PropertyValue();
        newName.setProperty(name);
        newName.setValue(stringValue("BRK 1-1-1 (renamed by the demo)"));
        ResourceDescription renamed = new ResourceDescription();
        renamed.setId(breaker111);
        renamed.setValues(new PropertyValueSequence());
        renamed.getValues().add(newName);
        DifferenceModel model = new DifferenceModel();
        model.setForwardDifferences(new ResourceDescriptionSequence());
        model.getForwardDifferences().add(renamed);
        model.setHeaders(new ResourceDescriptionSequence());
        model.setPreconditions(new ResourceDescriptionSequence());
        model.setReverseDifferences(new ResourceDescriptionSequence());
        System.out.printf("%n  model version %d; renaming cim:Breaker_1_1_1%n", before);
        ExtendedGDAObject._apply_updates(gda, model);
        ResourceChangeEvent event = events.poll(EVENT_WAIT_SECONDS, TimeUnit.SECONDS);
        if (event == null) {
            summary.record(PART, "no change event after the update", false);
            return;
        }
        String verb = event.getVerbs().isEmpty() ? "?" : event.getVerbs().get(0).toString();
        System.out.printf("  change event: cim:Breaker_1_1_1 %s (version %d -> %d)%n", verb,
                event.getOriginal_version(), event.getCurrent_version());
        ResourceDescription now = ExtendedGDAObject._get_values(gda, breaker111, properties(name));
        System.out.printf("  name now: %s%n", valueOf(now, name));
        summary.record(PART, "update heard as a change event: cim:Breaker_1_1_1 " + verb + ", version "
                + event.getOriginal_version() + " -> " + event.getCurrent_version(), true);
    }

    private static SimpleValue stringValue(String text) {
        SimpleValue_tagV v = new SimpleValue_tagV();
        v.setString_value(text);
        SimpleValue value = new SimpleValue();
        value.setType(STRING);
        value.setV(v);
        return value;
    }

    /** property >= value. */
    private static FilterNode atLeast(ResourceID property, double value) {
        PropertyFilterNode left = new PropertyFilterNode();
        left.setProperty_id(property);
        FilterNode leftNode = node(FILTER_PROPERTY);
        leftNode.getN().setProperty_node(left);
        SimpleValue_tagV v = new SimpleValue_tagV();
        v.setDouble_value(value);
        SimpleValue number = new SimpleValue();
        number.setType(DOUBLE);
        number.setV(v);
        ValueFilterNode right = new ValueFilterNode();
        right.setValue(number);
        FilterNode rightNode = node(FILTER_VALUE);
        rightNode.getN().setValue_node(right);
        OpFilterNode op = new OpFilterNode();
        op.setOp(OP_GREATER_EQUALS);
        op.setNodes(new FilterNodes());
        op.getNodes().add(leftNode);
        op.getNodes().add(rightNode);
        FilterNode filter = node(FILTER_OPERATOR);
        filter.getN().setOp_node(op);
        return filter;
    }

    private static FilterNode node(int type) {
        FilterNode node = new FilterNode();
        node.setType(type);
        node.setN(new FilterNode_n());
        return node;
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
