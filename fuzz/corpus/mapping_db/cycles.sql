-- A class its own ancestor, an instance its own grandparent, a pair naming
-- models that do not exist, a description of odd bytes.
INSERT INTO Version (Version) VALUES ('V2.10');
INSERT INTO Applications (AppIndex, Name, Description, UserInfo) VALUES (1, 'Control', X'00FFC0', NULL);
INSERT INTO ModelAs (ModelIndex, Version, Name, DisplayName, Type) VALUES (1, '1.0', 'Network', 'Network', 'CIM');
INSERT INTO ModelBs (ModelIndex, Version, Name, DisplayName, Type) VALUES (1, '3.1', 'Telemetry', 'Telemetry', 'SCADA');
INSERT INTO ModelPairs (PairIndex, Name, ModelAIndex, ModelBIndex, InstanceMappingEnabled, MapMultiplicityClass, MapMultiplicityProperty, MapMultiplicityInstance, StartTime)
  VALUES (1, 'Live', 1, 1, -1, 2, 1, 1, '2020-01-01 00:00:00'), (2, 'Dangling', 77, 88, -1, 9, 9, 9, 'not a time');
INSERT INTO ApplicationModelPairs (AppIndex, PairIndex) VALUES (1, 1), (1, 2);
INSERT INTO ModelAClasses (ClassIndex, ModelIndex, ID, Name) VALUES (1, 1, 'c1', 'Breaker'), (2, 1, 'c2', 'Switch');
INSERT INTO ModelAClassParents (ModelIndex, ClassIndex, ParentClassIndex) VALUES (1, 1, 2), (1, 2, 1);
INSERT INTO ModelAInstances (InstanceIndex, ModelIndex, ClassIndex, ParentInstanceIndex, ID, Name, IDPath, Sourced, State, URI)
  VALUES (1, 1, 1, 2, 'i1', 'A', '/A', 0, 0, 'uri:a'), (2, 1, 2, 1, 'i2', 'B', '/A/B', 0, 0, 'uri:b');
INSERT INTO InstanceMappings (MappingIndex, PairIndex, ModelAInstanceIndex, ModelBInstanceIndex, A2BDTIndex, B2ADTIndex, Status)
  VALUES (1, 1, 1, 4096, 0, 0, 0);
