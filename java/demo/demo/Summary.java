package demo;

import java.util.ArrayList;
import java.util.List;

/** What each part of the demo showed, for the closing summary. */
final class Summary {
    private record Line(String part, String what, boolean ok) {
    }

    private final List<Line> lines = new ArrayList<>();

    void record(String part, String what, boolean ok) {
        lines.add(new Line(part, what, ok));
    }

    boolean allOk() {
        return lines.stream().allMatch(Line::ok);
    }

    void print() {
        System.out.println();
        System.out.println("== summary ==");
        for (Line line : lines) {
            System.out.printf("  [%s] %-18s %s%n", line.ok() ? " ok " : "FAIL", line.part(), line.what());
        }
        System.out.println(allOk() ? "demo finished: every part showed what it set out to"
                : "demo finished with failures");
    }
}
