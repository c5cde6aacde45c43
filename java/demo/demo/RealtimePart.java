package demo;

import com.norvex.DAIS.HSDAObject;
import com.norvex.DAIS.DataAccess.Session;
import com.norvex.DAIS.ServerStatus;

/**
 * The real-time part: the HSDA server object of the simulated real-time service, its status, and a session on
 * which a group is subscribed and watched for watchSeconds.
 */
final class RealtimePart {
    private static final String PART = "real-time data";

    private RealtimePart() {
    }

    static void run(Connection bus, SimulatedBus.Service service, int watchSeconds, Summary summary)
            throws Exception {
        System.out.printf("  simulated HSDA server \"%s\"%n", service.name());
        long hsda = HSDAObject._GetPYLHSDAObject(bus.initialContext(), 0, null, service.id(), service.path(),
                bus.user(), bus.password(), "demo");
        if (hsda == 0) {
            summary.record(PART, "no connection to the HSDA service", false);
            return;
        }
        try {
            ServerStatus status = HSDAObject._status(false, hsda);
            System.out.printf("  connected: %s %d.%d.%d, state %d%n", status.getVendor_info(),
                    status.getMajor_version(), status.getMinor_version(), status.getBuild_number(),
                    status.getServer_state());
            summary.record(PART, "server object connected, status " + status.getVendor_info() + " "
                    + status.getMajor_version() + "." + status.getMinor_version() + "." + status.getBuild_number(),
                    HSDAObject._validState(hsda));
            long session = HSDAObject._create_data_access_session(false, hsda, "demo");
            System.out.printf("  data-access session \"demo\" opened (handle %d)%n", session);
            summary.record(PART, "data-access session opened", session != 0);
            try {
                SubscriptionTable.run(session, watchSeconds, summary);
            } finally {
                Session._destroy(session);
            }
        } finally {
            HSDAObject._DestroyHSDAObject(false, hsda, 0, 0);
        }
    }
}
