-- Columns holding what their readers do not expect: texts for numbers,
-- negative indexes, NULL identifiers, a number for a time.
INSERT INTO Version (Version) VALUES (210);
INSERT INTO ModelAs (ModelIndex, Version, Name, DisplayName, Type) VALUES (1, NULL, 'Network', NULL, 'CIM');
INSERT INTO ModelBs (ModelIndex, Version, Name, DisplayName, Type) VALUES (1, 3.5, 'Telemetry', '', 'SCADA');
INSERT INTO ModelPairs (PairIndex, Name, ModelAIndex, ModelBIndex, InstanceMappingEnabled, MapMultiplicityClass, MapMultiplicityProperty, MapMultiplicityInstance, StartTime)
  VALUES (1, 'Live', 1, 1, 'yes', -2, 'x', 1, 12);
INSERT INTO ModelAClasses (ClassIndex, ModelIndex, ID, Name) VALUES (1, 1, NULL, X'C0'), (-3, 1, 'c3', 'Neg');
INSERT INTO ModelAProps (PropIndex, ModelIndex, ClassIndex, ID, Name, DataType, DomainIndex) VALUES (1, 1, 1, 'p1', 'Rating', 'text', -5);
INSERT INTO ModelADomains (DomainIndex, ModelIndex, ID, Name, Type) VALUES (1, 1, 'd1', 'State', 99);
INSERT INTO ModelAEnums (EnumIndex, DomainIndex, ID, Name, Value, ValueID) VALUES (1, 1, 'e1', 'Open', 'zero', NULL);
