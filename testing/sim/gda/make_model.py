#!/usr/bin/env python3
"""Writes cim_model.xml, the model the simulated GDA server serves: a small
grid of substations, voltage levels, breakers with their terminals and lines,
with the classes and properties that describe them.

    python3 make_model.py > cim_model.xml

Every resource has a URI and a fragment number; its identifier is container
256, fragment <frag> (both low words, high words zero)."""
from xml.sax.saxutils import quoteattr, escape

CLASSES = ["rdfs:Class", "rdf:Property", "cim:Substation", "cim:VoltageLevel", "cim:Breaker",
           "cim:Terminal", "cim:ACLineSegment"]
PROPERTIES = [  # uri, value type, class it belongs to
    ("cim:IdentifiedObject.name", "string", "cim:Substation"),
    ("cim:IdentifiedObject.mRID", "string", "cim:Substation"),
    ("cim:VoltageLevel.Substation", "resource", "cim:VoltageLevel"),
    ("cim:VoltageLevel.nominalVoltage", "double", "cim:VoltageLevel"),
    ("cim:Equipment.EquipmentContainer", "resource", "cim:Breaker"),
    ("cim:Switch.normalOpen", "bool", "cim:Breaker"),
    ("cim:Switch.ratedCurrent", "int", "cim:Breaker"),
    ("cim:Terminal.ConductingEquipment", "resource", "cim:Terminal"),
    ("cim:Terminal.sequenceNumber", "int", "cim:Terminal"),
    ("cim:ACLineSegment.r", "double", "cim:ACLineSegment"),
]

out = ['<?xml version="1.0"?>', '<CimModel container="256" version="1">']
frag = 1
for c in CLASSES:
    out.append('  <Class uri=%s frag="%d"/>' % (quoteattr(c), frag))
    frag += 1
for uri, kind, cls in PROPERTIES:
    out.append('  <Property uri=%s frag="%d" type="%s" domain=%s/>' % (quoteattr(uri), frag, kind, quoteattr(cls)))
    frag += 1


def resource(uri, cls, values):
    global frag
    out.append('  <Resource uri=%s class=%s frag="%d">' % (quoteattr(uri), quoteattr(cls), frag))
    frag += 1
    for prop, value in values:
        out.append('    <V p=%s>%s</V>' % (quoteattr(prop), escape(str(value))))
    out.append('  </Resource>')


for s in range(1, 9):
    sub = "cim:Substation_%d" % s
    resource(sub, "cim:Substation", [("cim:IdentifiedObject.name", "Substation %d" % s),
                                     ("cim:IdentifiedObject.mRID", "SUB-%03d" % s)])
    for v, kv in enumerate((400.0, 220.0, 110.0), 1):
        vl = "cim:VoltageLevel_%d_%d" % (s, v)
        resource(vl, "cim:VoltageLevel", [("cim:IdentifiedObject.name", "S%d %dkV" % (s, kv)),
                                          ("cim:VoltageLevel.Substation", sub),
                                          ("cim:VoltageLevel.nominalVoltage", kv)])
        for b in range(1, 6):
            brk = "cim:Breaker_%d_%d_%d" % (s, v, b)
            resource(brk, "cim:Breaker", [("cim:IdentifiedObject.name", "BRK %d-%d-%d" % (s, v, b)),
                                          ("cim:Equipment.EquipmentContainer", vl),
                                          ("cim:Switch.normalOpen", "1" if b == 5 else "0"),
                                          ("cim:Switch.ratedCurrent", 1000 + 250 * b)])
            for t in (1, 2):
                resource("cim:Terminal_%d_%d_%d_%d" % (s, v, b, t), "cim:Terminal",
                         [("cim:Terminal.ConductingEquipment", brk), ("cim:Terminal.sequenceNumber", t)])
for line in range(1, 13):
    resource("cim:ACLineSegment_%d" % line, "cim:ACLineSegment",
             [("cim:IdentifiedObject.name", "Line %d" % line), ("cim:ACLineSegment.r", 0.5 * line)])
out.append('</CimModel>')
print("\n".join(out))
