#!/usr/bin/env python3
"""Writes the aggregators' mapping-database fixture as seed SQL for both providers.

    make_mapped_seed.py [--hsda-servers N] [--hsda-items N] [--hsda-two-paths] [--tsda-servers N]
                        [--tsda-substations N] [--tsda-bays N] OUT.sql

Load it after the provider's schema script with holtar-mapdb-create.

Two model pairs, each stored as a truncated model expects (roots and leaves,
each leaf naming its parent in its connector text as well as in
ParentInstanceIndex):

- "HSDAMapped" (Model A "TC57HSDA", Model B "HSDAServers") for the real-time
  aggregator. Model A: per remote server k (name-space number k of the
  simulated real-time server) its substations as roots and its "Analog"
  measurements as leaves, with the identifiers the simulated server serves
  ({kkkk0002-00000004-SSSSSSSS-BBBBMMMM}, properties value, name and limit of
  the simulated class model). Model B: one "ZEBServer" root per remote server
  (server 1 of the derived class "ZEBMeasurementServer"), its URI two queue
  names "HSDAkA;HSDAkB" for odd k and one for even k (two for every k with
  --hsda-two-paths), and one "AnalogPoint"
  leaf per measurement. Measurements are laid out as the simulated server's
  ShapeFor layout: 100 per bay, 10 bays per substation.
- "TSDAMapped" (Model A "TC57TSDA", Model B "TSDAServers"), the current pair
  of the application "TSDAHistory" ("TSDAMappedOld" has ended): substations and
  bays of the simulated historical server (name-space number k, properties
  value and state), one "BayPoint" leaf per bay under "TSDAk". Besides,
  "TEdge.Sub1.Bay1" (name-space number 0xE0) served under the bus server
  "TSDAEdge" whose URI "TSDAEdgeA;" ends with ';', and "TOrphan.Sub1.Bay1"
  (0xE1) served by a BayPoint root without a ZEBServer ancestor.

Deliberate cases, all under real-time server 1 and its substation N1S001:
  PairA/PairB   one instance mapping with two Model A instances (the view
                qInstanceMappings is replaced to add PairB from the table
                ExtraModelAInstances under the mapping of PairA)
  Switch1       a "Discrete" instance whose class pair has no class mapping
  MV1           mapped to a "MeasurementValue" leaf whose parent class has
                "Measurement.dataType" (boolean, 4)
  Lower         an InstanceID stored in lower case
  measurement 1 of server 1 mapped a second time, to "Shadow" under the last
                server
  N1Spare       a root with no leaves and no mapping
The Analog "limit" property has no item row (canonical type 7); "value" has
one of type 7 and "name" one of type 3.
"""
import argparse
import sys

ANALOG_PROPS = [("value", "{00000001-00000000-000000D1-00000001}", 7),
                ("name", "{00000001-00000000-000000D1-00000002}", 3),
                ("limit", "{00000001-00000000-000000D1-00000003}", 5)]
DISCRETE_PROPS = [("state", "{00000001-00000000-000000D2-00000001}", 6),
                  ("changed", "{00000001-00000000-000000D2-00000002}", 9)]
BAY_PROPS = [("value", "{00000020-00000000-00000000-00000001}", 7),
             ("state", "{00000020-00000000-00000000-00000002}", 5)]

INSTANCE_COLUMNS = ("InstanceIndex, ModelIndex, ClassIndex, ParentInstanceIndex, ID, Name, IDPath, Sourced, State, "
                    "Description, ConnectorInfo, URI")


def q(text):
    if text is None:
        return "NULL"
    return "'" + str(text).replace("'", "''") + "'"


class Writer:
    def __init__(self):
        self.lines = []
        self.rows = {}  # table -> (columns, [values])
        self.next = {}

    def key(self, table):
        self.next[table] = self.next.get(table, 0) + 1
        return self.next[table]

    def row(self, table, columns, values):
        self.rows.setdefault(table, (columns, []))[1].append("(" + ", ".join(values) + ")")

    def flush(self, out):
        for table, (columns, values) in self.rows.items():
            for start in range(0, len(values), 400):
                out.append("INSERT INTO %s (%s) VALUES\n  %s;" % (table, columns, ",\n  ".join(values[start:start + 400])))
        self.rows = {}


class Model:
    """One side's model: classes, properties and instances with their keys."""

    def __init__(self, w, side, index, name):
        self.w, self.side, self.index, self.name = w, side, index, name
        self.prefix = "ModelA" if side == 0 else "ModelB"
        self.props = {}  # (class index, prop name) -> prop index
        w.row(self.prefix + "s", "ModelIndex, Name, DisplayName, Type, Version",
              [str(index), q(name), q(name), q("CIM"), q("1.0")])

    def add_class(self, name, cid, props, description=None, parent=None):
        c = self.w.key(self.prefix + "Classes")
        self.w.row(self.prefix + "Classes", "ClassIndex, ModelIndex, ID, Name, Description",
                   [str(c), str(self.index), q(cid), q(name), q(description)])
        for pname, pid, dtype in props:
            p = self.w.key(self.prefix + "Props")
            self.w.row(self.prefix + "Props", "PropIndex, ModelIndex, ClassIndex, ID, Name, DataType, Description",
                       [str(p), str(self.index), str(c), q(pid), q(pname), str(dtype), q(pname + " of " + name)])
            self.props[(c, pname)] = p
        if parent is not None:
            self.w.row(self.prefix + "ClassParents", "ModelIndex, ClassIndex, ParentClassIndex",
                       [str(self.index), str(c), str(parent)])
        return c

    def add_instance(self, cls, iid, name, uri, parent=None, description=None):
        i = self.w.key(self.prefix + "Instances")
        self.w.row(self.prefix + "Instances", INSTANCE_COLUMNS,
                   [str(i), str(self.index), str(cls), "NULL" if parent is None else str(parent), q(iid), q(name),
                    q("/" + uri), "0", "0", q(description), "NULL" if parent is None else q(str(parent)), q(uri)])
        return i

    def add_item(self, instance, cls, pname, dtype):
        it = self.w.key(self.prefix + "Items")
        self.w.row(self.prefix + "Items", "ItemIndex, InstanceIndex, PropIndex, DataType, ModelIndex",
                   [str(it), str(instance), str(self.props[(cls, pname)]), str(dtype), str(self.index)])


class Pair:
    def __init__(self, w, index, name, a, b, ended=False):
        self.w, self.index, self.a, self.b = w, index, a, b
        w.row("ModelPairs", "PairIndex, Name, Description, ModelAIndex, ModelBIndex, InstanceMappingEnabled, "
              "MapMultiplicityClass, MapMultiplicityProperty, MapMultiplicityInstance, StartTime, EndTime",
              [str(index), q(name), q("aggregator fixture"), str(a.index), str(b.index), "-1", "1", "1", "1",
               q("2020-01-01 00:00:00"), q("2021-01-01 00:00:00") if ended else "NULL"])

    def map_classes(self, ca, cb, props):
        m = self.w.key("ClassMappings")
        self.w.row("ClassMappings", "MappingIndex, PairIndex, A2BDTIndex, B2ADTIndex", [str(m), str(self.index), "0", "0"])
        self.w.row("ClassMappingClasses", "MappingIndex, Side, ClassIndex", [str(m), "0", str(ca)])
        self.w.row("ClassMappingClasses", "MappingIndex, Side, ClassIndex", [str(m), "1", str(cb)])
        for pa, pb in props:
            pm = self.w.key("PropertyMappings")
            self.w.row("PropertyMappings", "MappingIndex, PairIndex, A2BDTIndex, B2ADTIndex, Status",
                       [str(pm), str(self.index), "0", "0", "0"])
            self.w.row("PropertyMappingProps", "MappingIndex, Side, ClassIndex, PropIndex",
                       [str(pm), "0", str(ca), str(self.a.props[(ca, pa)])])
            self.w.row("PropertyMappingProps", "MappingIndex, Side, ClassIndex, PropIndex",
                       [str(pm), "1", str(cb), str(self.b.props[(cb, pb)])])

    def map_instances(self, ia, ib):
        m = self.w.key("InstanceMappings")
        self.w.row("InstanceMappings", "MappingIndex, PairIndex, ModelAInstanceIndex, ModelBInstanceIndex, Status",
                   [str(m), str(self.index), str(ia), str(ib), "0"])
        return m


def hsda_id(ns, kind, s, b=0, m=0):
    return "{%04X0002-%08X-%08X-%08X}" % (ns, kind, s, (b << 16) | m)


def build_hsda(w, servers, items, extra_rows, two_paths=False):
    a = Model(w, 0, 1, "TC57HSDA")
    b = Model(w, 1, 1, "HSDAServers")
    pair = Pair(w, 1, "HSDAMapped", a, b)
    substation = a.add_class("Substation", "{00000001-00000000-000000C2-00000002}", [], "substation")
    analog = a.add_class("Analog", "{00000001-00000000-000000C1-00000001}", [(n, i, t) for n, i, t in ANALOG_PROPS],
                         "measured value")
    discrete = a.add_class("Discrete", "{00000001-00000000-000000C1-00000002}", DISCRETE_PROPS, "state value")
    zeb = b.add_class("ZEBServer", "{0000B001-00000000-00000000-00000001}", [], "remote bus server")
    zebm = b.add_class("ZEBMeasurementServer", "{0000B001-00000000-00000000-00000002}",
                       [("Measurement.dataType", "{0000B002-00000000-00000000-00000001}", 4)],
                       "remote bus server with measurement types", parent=zeb)
    point = b.add_class("AnalogPoint", "{0000B001-00000000-00000000-00000003}", ANALOG_PROPS)
    dpoint = b.add_class("DiscretePoint", "{0000B001-00000000-00000000-00000004}", DISCRETE_PROPS)
    mvalue = b.add_class("MeasurementValue", "{0000B001-00000000-00000000-00000005}",
                         [("MeasurementValue.value", "{0000B002-00000000-00000000-00000002}", 7)])
    pair.map_classes(analog, point, [("value", "value"), ("name", "name"), ("limit", "limit")])
    pair.map_classes(analog, mvalue, [("value", "MeasurementValue.value")])
    # No class mapping of Discrete and DiscretePoint.

    per_server = max(1, -(-items // (len(ANALOG_PROPS) * servers)))
    roots = {}
    first = None
    for k in range(1, servers + 1):
        uri = "HSDA%dA;HSDA%dB" % (k, k) if k % 2 == 1 or two_paths else "HSDA%dA" % k
        roots[k] = b.add_instance(zebm if k == 1 else zeb, "{0000B001-00000001-00000000-%08X}" % k, "HSDA%d" % k, uri,
                                  description="remote real-time server %d" % k)
        subs = {}
        for i in range(per_server):
            s, bay, m = i // 1000 + 1, (i % 1000) // 100 + 1, i % 100 + 1
            if s not in subs:
                subs[s] = a.add_instance(substation, hsda_id(k, 2, s), "N%dS%03d" % (k, s), "N%d.S%03d" % (k, s),
                                         description="substation %d of server %d" % (s, k))
            leaf = a.add_instance(analog, hsda_id(k, 4, s, bay, m), "B%02dM%03d" % (bay, m),
                                  "N%d.S%03d.B%02d.M%03d" % (k, s, bay, m), subs[s], "measurement")
            a.add_item(leaf, analog, "value", 7)
            a.add_item(leaf, analog, "name", 3)
            bleaf = b.add_instance(point, "{0000B003-%08X-00000000-%08X}" % (k, i + 1), "P%d" % (i + 1),
                                   "HSDA%d.P%d" % (k, i + 1), roots[k])
            pair.map_instances(leaf, bleaf)
            if first is None:
                first = leaf
    s1 = 1  # N1S001 is the first Model A instance
    pa = a.add_instance(analog, hsda_id(1, 4, 1, 98, 1), "PairA", "N1.S001.PAIRA", s1)
    pb = a.add_instance(analog, hsda_id(1, 4, 1, 98, 2), "PairB", "N1.S001.PAIRB", s1)
    pp = b.add_instance(point, "{0000B004-00000000-00000000-00000001}", "PairPoint", "HSDA1.PAIR", roots[1])
    extra_rows.append((pair.map_instances(pa, pp), pb))
    sw = a.add_instance(discrete, hsda_id(1, 4, 1, 97, 1), "Switch1", "N1.S001.SWITCH1", s1)
    swp = b.add_instance(dpoint, "{0000B004-00000000-00000000-00000002}", "SwitchPoint", "HSDA1.SWITCH1", roots[1])
    pair.map_instances(sw, swp)
    mv = a.add_instance(analog, hsda_id(1, 4, 1, 96, 1), "MV1", "N1.S001.MV1", s1)
    mvp = b.add_instance(mvalue, "{0000B004-00000000-00000000-00000003}", "MV1Value", "HSDA1.MV1", roots[1])
    pair.map_instances(mv, mvp)
    low = a.add_instance(analog, "{0001000a-00000004-00000001-0060000b}", "Lower", "N1.S001.LOWER", s1)
    lowp = b.add_instance(point, "{0000B004-00000000-00000000-00000004}", "LowerPoint", "HSDA1.LOWER", roots[1])
    pair.map_instances(low, lowp)
    shadow = b.add_instance(point, "{0000B004-00000000-00000000-00000005}", "Shadow", "HSDA%d.SHADOW" % servers,
                            roots[servers])
    pair.map_instances(first, shadow)
    a.add_instance(substation, hsda_id(1, 2, 255), "N1Spare", "N1.SPARE", description="spare substation")


def build_tsda(w, servers, substations, bays):
    a = Model(w, 0, 2, "TC57TSDA")
    b = Model(w, 1, 2, "TSDAServers")
    pair = Pair(w, 2, "TSDAMapped", a, b)
    Pair(w, 3, "TSDAMappedOld", a, b, ended=True)
    w.row("Applications", "AppIndex, Name, Description", ["1", q("TSDAHistory"), q("historical aggregator")])
    w.row("ApplicationModelPairs", "AppIndex, PairIndex", ["1", "3"])
    w.row("ApplicationModelPairs", "AppIndex, PairIndex", ["1", "2"])
    substation = a.add_class("Substation", "{00000030-00000000-00000000-00000002}", [], "substation")
    bay = a.add_class("Bay", "{00000030-00000000-00000000-00000003}", BAY_PROPS, "bay")
    zeb = b.add_class("ZEBServer", "{0000B101-00000000-00000000-00000001}", [], "remote bus server")
    point = b.add_class("BayPoint", "{0000B101-00000000-00000000-00000002}", BAY_PROPS)
    pair.map_classes(bay, point, [("value", "value"), ("state", "state")])

    def node_id(ns, node):
        return "{%04X0010-00000000-00000000-%08X}" % (ns, node)

    for k in range(1, servers + 1):
        uri = "TSDA%dA;TSDA%dB" % (k, k) if k % 2 == 1 else "TSDA%dA" % k
        root = b.add_instance(zeb, "{0000B101-00000001-00000000-%08X}" % k, "TSDA%d" % k, uri,
                              description="remote historical server %d" % k)
        for s in range(1, substations + 1):
            sub = a.add_instance(substation, node_id(k, 1 + s), "T%dSub%d" % (k, s), "T%d.Sub%d" % (k, s))
            for y in range(1, bays + 1):
                leaf = a.add_instance(bay, node_id(k, 1 + substations + (s - 1) * bays + y), "Bay%d" % y,
                                      "T%d.Sub%d.Bay%d" % (k, s, y), sub)
                a.add_item(leaf, bay, "value", 7)
                bleaf = b.add_instance(point, "{0000B103-%08X-%08X-%08X}" % (k, s, y), "S%dB%d" % (s, y),
                                       "TSDA%d.S%dB%d" % (k, s, y), root)
                pair.map_instances(leaf, bleaf)

    # Two deliberate cases of the historical pair: a bus server whose URI ends
    # with ';' (a second, empty path), and a bay served by a point that has no
    # ZEBServer ancestor.
    edge = b.add_instance(zeb, "{0000B101-00000001-00000000-000000E0}", "TSDAEdge", "TSDAEdgeA;",
                          description="remote historical server with a trailing separator")
    for ns, name, parent in ((0xE0, "TEdge", edge), (0xE1, "TOrphan", None)):
        sub = a.add_instance(substation, node_id(ns, 2), name + "Sub1", name + ".Sub1")
        leaf = a.add_instance(bay, node_id(ns, 3), "Bay1", name + ".Sub1.Bay1", sub)
        a.add_item(leaf, bay, "value", 7)
        bleaf = b.add_instance(point, "{0000B103-%08X-00000001-00000001}" % ns, name + "Point", name + ".P1", parent)
        pair.map_instances(leaf, bleaf)


INSTANCE_MAPPING_VIEW = """SELECT m.MappingIndex AS MappingIndex, m.A2BDTIndex AS A2BDTIndex, m.B2ADTIndex AS B2ADTIndex, m.Status AS Status,
       m.UserInfo AS UserInfo, m.ConnectorInfo AS ConnectorInfo, m.PairIndex AS PairIndex,
       ia.ClassIndex AS ModelAClassIndex, ia.InstanceIndex AS ModelAInstanceIndex,
       ia.ParentInstanceIndex AS ModelAParentInstanceIndex, ia.Sourced AS ModelASourced, ia.State AS ModelAState,
       ia.ID AS ModelAInstanceID, ia.Name AS ModelAInstanceName, ia.IDPath AS ModelAIDPath,
       ia.ConnectorInfo AS ModelAInstanceConnectorInfo, ia.Description AS ModelAInstanceDescription,
       ia.UserInfo AS ModelAInstanceUserInfo, ia.URI AS ModelAURI,
       ia.FromBackendValue AS ModelAFromBackendValue, ia.ToBackendValue AS ModelAToBackendValue,
       ib.ClassIndex AS ModelBClassIndex, ib.InstanceIndex AS ModelBInstanceIndex,
       ib.ParentInstanceIndex AS ModelBParentInstanceIndex, ib.Sourced AS ModelBSourced, ib.State AS ModelBState,
       ib.ID AS ModelBInstanceID, ib.Name AS ModelBInstanceName, ib.IDPath AS ModelBIDPath,
       ib.ConnectorInfo AS ModelBInstanceConnectorInfo, ib.Description AS ModelBInstanceDescription,
       ib.UserInfo AS ModelBInstanceUserInfo, ib.URI AS ModelBURI,
       ib.FromBackendValue AS ModelBFromBackendValue, ib.ToBackendValue AS ModelBToBackendValue
FROM InstanceMappings m
%s
JOIN ModelBInstances ib ON ib.InstanceIndex = m.ModelBInstanceIndex"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hsda-servers", type=int, default=2)
    parser.add_argument("--hsda-items", type=int, default=24, help="mapped items over all real-time servers")
    parser.add_argument("--hsda-two-paths", action="store_true", help="two queue names for every real-time server")
    parser.add_argument("--tsda-servers", type=int, default=2)
    parser.add_argument("--tsda-substations", type=int, default=3, help="per historical server")
    parser.add_argument("--tsda-bays", type=int, default=2, help="per substation")
    parser.add_argument("out")
    args = parser.parse_args()
    if min(args.hsda_servers, args.hsda_items, args.tsda_servers, args.tsda_substations, args.tsda_bays) < 1:
        parser.error("every size must be at least 1")

    w = Writer()
    extra = []
    build_hsda(w, args.hsda_servers, args.hsda_items, extra, args.hsda_two_paths)
    build_tsda(w, args.tsda_servers, args.tsda_substations, args.tsda_bays)
    out = ["-- Generated by testing/mapdb/make_mapped_seed.py " + " ".join(sys.argv[1:-1]) + "; do not edit.",
           "INSERT INTO Version (Version) VALUES ('V2.10');"]
    w.flush(out)
    # One instance mapping with two Model A instances: a mapping row holds one
    # instance per side, so the view adds the second one.
    out.append("CREATE TABLE ExtraModelAInstances (MappingIndex INTEGER NOT NULL, ModelAInstanceIndex INTEGER NOT NULL);")
    for mapping, instance in extra:
        out.append("INSERT INTO ExtraModelAInstances (MappingIndex, ModelAInstanceIndex) VALUES (%d, %d);"
                   % (mapping, instance))
    out.append("DROP VIEW qInstanceMappings;")
    out.append("CREATE VIEW qInstanceMappings AS\n" +
               INSTANCE_MAPPING_VIEW % "JOIN ModelAInstances ia ON ia.InstanceIndex = m.ModelAInstanceIndex" +
               "\nUNION ALL\n" +
               INSTANCE_MAPPING_VIEW % ("JOIN ExtraModelAInstances x ON x.MappingIndex = m.MappingIndex\n"
                                        "JOIN ModelAInstances ia ON ia.InstanceIndex = x.ModelAInstanceIndex") + ";")
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
