-- A small mapping database covering what the loaders tell apart; runs on both
-- providers after their schema script. Keys are given so tests can name rows.

INSERT INTO Version (Version) VALUES ('V2.10');

INSERT INTO Applications (AppIndex, Name, Description, UserInfo) VALUES (1, 'Control', 'Control room', NULL);
INSERT INTO Applications (AppIndex, Name, Description, UserInfo) VALUES (2, 'Archive', NULL, 'archive info');

-- Model A 1 is complete; Model A 2 is truncated (roots and leaves only).
INSERT INTO ModelAs (ModelIndex, Version, Name, DisplayName, Type, ClassTerm, PropTerm, AssocTerm, InstanceTerm, Description, UserInfo, ConnectorInfo)
  VALUES (1, '1.0', 'Network', 'Network model', 'CIM', 'Class', 'Attribute', 'Association', 'Object', 'The network', NULL, 'connector A1');
INSERT INTO ModelAs (ModelIndex, Version, Name, DisplayName, Type, ClassTerm, PropTerm, AssocTerm, InstanceTerm, Description, UserInfo, ConnectorInfo)
  VALUES (2, NULL, 'Flat', 'Flat model', 'CIM', NULL, NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO ModelBs (ModelIndex, Version, Name, DisplayName, Type, ClassTerm, PropTerm, AssocTerm, InstanceTerm, Description, UserInfo, ConnectorInfo)
  VALUES (1, '3.1', 'Telemetry', 'Telemetry model', 'SCADA', 'Type', 'Field', 'Link', 'Point', NULL, 'user B1', NULL);

-- Pair 1 is the current pair of application 1; pair 2 ended.
INSERT INTO ModelPairs (PairIndex, Name, Description, ModelAIndex, ModelBIndex, InstanceMappingEnabled, MapMultiplicityClass, MapMultiplicityProperty, MapMultiplicityInstance, StartTime, EndTime)
  VALUES (1, 'Live', 'Network to telemetry', 1, 1, -1, 2, 1, 1, '2020-01-01 00:00:00', NULL);
INSERT INTO ModelPairs (PairIndex, Name, Description, ModelAIndex, ModelBIndex, InstanceMappingEnabled, MapMultiplicityClass, MapMultiplicityProperty, MapMultiplicityInstance, StartTime, EndTime)
  VALUES (2, 'Retired', NULL, 2, 1, 0, 0, 0, 0, '2019-01-01 00:00:00', '2019-12-31 23:59:59.5');
INSERT INTO ApplicationModelPairs (AppIndex, PairIndex) VALUES (1, 1);
INSERT INTO ApplicationModelPairs (AppIndex, PairIndex) VALUES (1, 2);

-- Model A 1: Breaker (two properties) under Switch (one) under Substation (none).
INSERT INTO ModelAClasses (ClassIndex, ModelIndex, ID, Name, Description, UserInfo, ConnectorInfo) VALUES (1, 1, 'cls-breaker', 'Breaker', 'A breaker', NULL, NULL);
INSERT INTO ModelAClasses (ClassIndex, ModelIndex, ID, Name, Description, UserInfo, ConnectorInfo) VALUES (2, 1, 'cls-switch', 'Switch', NULL, NULL, NULL);
INSERT INTO ModelAClasses (ClassIndex, ModelIndex, ID, Name, Description, UserInfo, ConnectorInfo) VALUES (3, 1, 'cls-substation', 'Substation', NULL, 'class user info', NULL);
INSERT INTO ModelAClasses (ClassIndex, ModelIndex, ID, Name, Description, UserInfo, ConnectorInfo) VALUES (4, 2, 'cls-point', 'Point', NULL, NULL, NULL);
INSERT INTO ModelAProps (PropIndex, ModelIndex, ClassIndex, ID, Name, DataType, DomainIndex, Description, UserInfo, ConnectorInfo) VALUES (2, 1, 1, 'prop-rating', 'Rating', 5, 2, NULL, NULL, NULL);
INSERT INTO ModelAProps (PropIndex, ModelIndex, ClassIndex, ID, Name, DataType, DomainIndex, Description, UserInfo, ConnectorInfo) VALUES (1, 1, 1, 'prop-state', 'State', 3, 1, 'Open or closed', NULL, NULL);
INSERT INTO ModelAProps (PropIndex, ModelIndex, ClassIndex, ID, Name, DataType, DomainIndex, Description, UserInfo, ConnectorInfo) VALUES (3, 1, 2, 'prop-position', 'Position', 3, 1, NULL, NULL, NULL);
INSERT INTO ModelAClassParents (ModelIndex, ClassIndex, ParentClassIndex) VALUES (1, 1, 2);
INSERT INTO ModelAClassParents (ModelIndex, ClassIndex, ParentClassIndex) VALUES (1, 2, 3);

-- Association 3 has the all-zero id, so the loaders drop it.
INSERT INTO ModelAAssociations (AssocIndex, ModelIndex, ClassIndex, AssociatedClassIndex, InverseAssocIndex, Multiplicity, Name, ID, InverseRoleName, Description, ConnectorInfo, UserInfo)
  VALUES (1, 1, 3, 1, 2, 2, 'Breakers', 'assoc-breakers', 'Substation', NULL, NULL, NULL);
INSERT INTO ModelAAssociations (AssocIndex, ModelIndex, ClassIndex, AssociatedClassIndex, InverseAssocIndex, Multiplicity, Name, ID, InverseRoleName, Description, ConnectorInfo, UserInfo)
  VALUES (2, 1, 1, 3, 1, 1, 'Substation', 'assoc-substation', 'Breakers', NULL, NULL, NULL);
INSERT INTO ModelAAssociations (AssocIndex, ModelIndex, ClassIndex, AssociatedClassIndex, InverseAssocIndex, Multiplicity, Name, ID, InverseRoleName, Description, ConnectorInfo, UserInfo)
  VALUES (3, 1, 2, 0, 0, 0, 'Unused', '{00000000-00000000-00000000-00000000}', NULL, NULL, NULL, NULL);

-- Domain 1 enumerates three values; domain 2 has none.
INSERT INTO ModelADomains (DomainIndex, ModelIndex, ID, Name, Type, Units, UnitsID, Description) VALUES (1, 1, 'dom-state', 'SwitchState', 1, NULL, NULL, 'Switch positions');
INSERT INTO ModelADomains (DomainIndex, ModelIndex, ID, Name, Type, Units, UnitsID, Description) VALUES (2, 1, 'dom-amps', 'Current', 2, 'A', 'unit-amp', NULL);
INSERT INTO ModelAEnums (EnumIndex, DomainIndex, ID, Name, Value, ValueID) VALUES (3, 1, 'enum-between', 'Between', 2, 'v2');
INSERT INTO ModelAEnums (EnumIndex, DomainIndex, ID, Name, Value, ValueID) VALUES (1, 1, 'enum-open', 'Open', 0, 'v0');
INSERT INTO ModelAEnums (EnumIndex, DomainIndex, ID, Name, Value, ValueID) VALUES (2, 1, 'enum-closed', 'Closed', 1, 'v1');

-- Model A 1: Station1 > Bay1 > Breaker1 (three levels), and Breaker2 (state 1) and Breaker3 (state 4) in Bay1.
INSERT INTO ModelAInstances (InstanceIndex, ModelIndex, ClassIndex, ParentInstanceIndex, ID, Name, IDPath, Sourced, State, Description, UserInfo, ConnectorInfo, URI, FromBackendValue, ToBackendValue)
  VALUES (1, 1, 3, NULL, 'inst-station1', 'Station1', '/Station1', -1, 0, 'First station', NULL, NULL, 'uri:station1', NULL, NULL);
INSERT INTO ModelAInstances (InstanceIndex, ModelIndex, ClassIndex, ParentInstanceIndex, ID, Name, IDPath, Sourced, State, Description, UserInfo, ConnectorInfo, URI, FromBackendValue, ToBackendValue)
  VALUES (2, 1, 2, 1, 'inst-bay1', 'Bay1', '/Station1/Bay1', 0, 0, NULL, NULL, NULL, 'uri:bay1', NULL, NULL);
INSERT INTO ModelAInstances (InstanceIndex, ModelIndex, ClassIndex, ParentInstanceIndex, ID, Name, IDPath, Sourced, State, Description, UserInfo, ConnectorInfo, URI, FromBackendValue, ToBackendValue)
  VALUES (3, 1, 1, 2, 'inst-breaker1', 'Breaker1', '/Station1/Bay1/Breaker1', -1, 0, NULL, NULL, NULL, 'uri:breaker1', 'from1', 'to1');
INSERT INTO ModelAInstances (InstanceIndex, ModelIndex, ClassIndex, ParentInstanceIndex, ID, Name, IDPath, Sourced, State, Description, UserInfo, ConnectorInfo, URI, FromBackendValue, ToBackendValue)
  VALUES (4, 1, 1, 2, 'inst-breaker2', 'Breaker2', '/Station1/Bay1/Breaker2', 0, 1, NULL, NULL, NULL, 'uri:breaker2', NULL, NULL);
INSERT INTO ModelAInstances (InstanceIndex, ModelIndex, ClassIndex, ParentInstanceIndex, ID, Name, IDPath, Sourced, State, Description, UserInfo, ConnectorInfo, URI, FromBackendValue, ToBackendValue)
  VALUES (5, 1, 1, 2, 'inst-breaker3', 'Breaker3', '/Station1/Bay1/Breaker3', 0, 4, NULL, NULL, NULL, 'uri:breaker3', NULL, NULL);
-- Model A 2 (truncated): a root and a leaf whose parent, the root, is written in its connector info.
INSERT INTO ModelAInstances (InstanceIndex, ModelIndex, ClassIndex, ParentInstanceIndex, ID, Name, IDPath, Sourced, State, Description, UserInfo, ConnectorInfo, URI, FromBackendValue, ToBackendValue)
  VALUES (10, 2, 4, NULL, 'inst-area', 'Area', '/Area', 0, 0, NULL, NULL, NULL, 'uri:area', NULL, NULL);
INSERT INTO ModelAInstances (InstanceIndex, ModelIndex, ClassIndex, ParentInstanceIndex, ID, Name, IDPath, Sourced, State, Description, UserInfo, ConnectorInfo, URI, FromBackendValue, ToBackendValue)
  VALUES (11, 2, 4, 99, 'inst-point', 'Point1', '/Area/Feeder/Point1', -1, 0, NULL, NULL, '10', 'uri:point1', NULL, NULL);

INSERT INTO ModelAItems (ItemIndex, InstanceIndex, PropIndex, DataType, ModelIndex) VALUES (1, 3, 1, 3, 1);
INSERT INTO ModelAItems (ItemIndex, InstanceIndex, PropIndex, DataType, ModelIndex) VALUES (2, 3, 2, 5, 1);
INSERT INTO ModelAItems (ItemIndex, InstanceIndex, PropIndex, DataType, ModelIndex) VALUES (3, 11, NULL, 3, 2);

-- Model B 1.
INSERT INTO ModelBClasses (ClassIndex, ModelIndex, ID, Name, Description, UserInfo, ConnectorInfo) VALUES (1, 1, 'b-device', 'Device', NULL, NULL, NULL);
INSERT INTO ModelBClasses (ClassIndex, ModelIndex, ID, Name, Description, UserInfo, ConnectorInfo) VALUES (2, 1, 'b-equipment', 'Equipment', NULL, NULL, NULL);
INSERT INTO ModelBProps (PropIndex, ModelIndex, ClassIndex, ID, Name, DataType, DomainIndex, Description, UserInfo, ConnectorInfo) VALUES (1, 1, 1, 'b-status', 'Status', 3, NULL, NULL, NULL, NULL);
INSERT INTO ModelBProps (PropIndex, ModelIndex, ClassIndex, ID, Name, DataType, DomainIndex, Description, UserInfo, ConnectorInfo) VALUES (2, 1, 2, 'b-state', 'State', 3, NULL, NULL, NULL, NULL);
INSERT INTO ModelBInstances (InstanceIndex, ModelIndex, ClassIndex, ParentInstanceIndex, ID, Name, IDPath, Sourced, State, Description, UserInfo, ConnectorInfo, URI, FromBackendValue, ToBackendValue)
  VALUES (1, 1, 1, NULL, 'b-dev1', 'Dev1', '/Dev1', 0, 0, NULL, NULL, NULL, 'uri:dev1', NULL, NULL);
INSERT INTO ModelBInstances (InstanceIndex, ModelIndex, ClassIndex, ParentInstanceIndex, ID, Name, IDPath, Sourced, State, Description, UserInfo, ConnectorInfo, URI, FromBackendValue, ToBackendValue)
  VALUES (2, 1, 2, NULL, 'b-dev2', 'Dev2', '/Dev2', -1, 0, NULL, NULL, NULL, 'uri:dev2', NULL, NULL);
INSERT INTO ModelBInstances (InstanceIndex, ModelIndex, ClassIndex, ParentInstanceIndex, ID, Name, IDPath, Sourced, State, Description, UserInfo, ConnectorInfo, URI, FromBackendValue, ToBackendValue)
  VALUES (3, 1, 1, NULL, 'b-dev3', 'Dev3', '/Dev3', 0, 1, NULL, NULL, NULL, 'uri:dev3', NULL, NULL);

-- Class mapping 1 maps two classes to two (2x2); mapping 2 one to one.
INSERT INTO ClassMappings (MappingIndex, PairIndex, A2BDTIndex, B2ADTIndex, UserInfo, ConnectorInfo) VALUES (1, 1, 11, 12, NULL, NULL);
INSERT INTO ClassMappings (MappingIndex, PairIndex, A2BDTIndex, B2ADTIndex, UserInfo, ConnectorInfo) VALUES (2, 1, 0, 0, 'cm2', NULL);
INSERT INTO ClassMappingClasses (MappingIndex, Side, ClassIndex) VALUES (1, 0, 2);
INSERT INTO ClassMappingClasses (MappingIndex, Side, ClassIndex) VALUES (1, 0, 1);
INSERT INTO ClassMappingClasses (MappingIndex, Side, ClassIndex) VALUES (1, 1, 2);
INSERT INTO ClassMappingClasses (MappingIndex, Side, ClassIndex) VALUES (1, 1, 1);
INSERT INTO ClassMappingClasses (MappingIndex, Side, ClassIndex) VALUES (2, 0, 3);
INSERT INTO ClassMappingClasses (MappingIndex, Side, ClassIndex) VALUES (2, 1, 2);

INSERT INTO PropertyMappings (MappingIndex, PairIndex, A2BDTIndex, B2ADTIndex, Status, UserInfo, ConnectorInfo) VALUES (1, 1, 0, 0, 0, NULL, NULL);
INSERT INTO PropertyMappings (MappingIndex, PairIndex, A2BDTIndex, B2ADTIndex, Status, UserInfo, ConnectorInfo) VALUES (2, 1, 0, 0, 1, NULL, NULL);
INSERT INTO PropertyMappingProps (MappingIndex, Side, ClassIndex, PropIndex) VALUES (1, 0, 1, 1);
INSERT INTO PropertyMappingProps (MappingIndex, Side, ClassIndex, PropIndex) VALUES (1, 1, 1, 1);
INSERT INTO PropertyMappingProps (MappingIndex, Side, ClassIndex, PropIndex) VALUES (2, 0, 2, 3);
INSERT INTO PropertyMappingProps (MappingIndex, Side, ClassIndex, PropIndex) VALUES (2, 1, 2, 2);

-- Instance mappings of pair 1: 1 and 5 are read; 2 and 3 (Model A state 1 and 4) and 4 (Model B state 1) are not.
INSERT INTO InstanceMappings (MappingIndex, PairIndex, ModelAInstanceIndex, ModelBInstanceIndex, A2BDTIndex, B2ADTIndex, Status, UserInfo, ConnectorInfo) VALUES (1, 1, 3, 1, 0, 0, 0, NULL, NULL);
INSERT INTO InstanceMappings (MappingIndex, PairIndex, ModelAInstanceIndex, ModelBInstanceIndex, A2BDTIndex, B2ADTIndex, Status, UserInfo, ConnectorInfo) VALUES (2, 1, 4, 2, 0, 0, 0, NULL, NULL);
INSERT INTO InstanceMappings (MappingIndex, PairIndex, ModelAInstanceIndex, ModelBInstanceIndex, A2BDTIndex, B2ADTIndex, Status, UserInfo, ConnectorInfo) VALUES (3, 1, 5, 2, 0, 0, 0, NULL, NULL);
INSERT INTO InstanceMappings (MappingIndex, PairIndex, ModelAInstanceIndex, ModelBInstanceIndex, A2BDTIndex, B2ADTIndex, Status, UserInfo, ConnectorInfo) VALUES (4, 1, 2, 3, 0, 0, 0, NULL, NULL);
INSERT INTO InstanceMappings (MappingIndex, PairIndex, ModelAInstanceIndex, ModelBInstanceIndex, A2BDTIndex, B2ADTIndex, Status, UserInfo, ConnectorInfo) VALUES (5, 1, 1, 2, 7, 8, 2, 'im5', NULL);
-- Pair 2: the truncated model's leaf.
INSERT INTO InstanceMappings (MappingIndex, PairIndex, ModelAInstanceIndex, ModelBInstanceIndex, A2BDTIndex, B2ADTIndex, Status, UserInfo, ConnectorInfo) VALUES (6, 2, 11, 1, 0, 0, 0, NULL, NULL);

INSERT INTO ModelAClassParents (ModelIndex, ClassIndex, ParentClassIndex) VALUES (1, 3, 1);
UPDATE ModelAInstances SET ParentInstanceIndex = 3 WHERE InstanceIndex = 1;
INSERT INTO ModelPairs (PairIndex, Name, Description, ModelAIndex, ModelBIndex, InstanceMappingEnabled, MapMultiplicityClass, MapMultiplicityProperty, MapMultiplicityInstance, StartTime, EndTime)
  VALUES (3, 'Dangling', X'00FF', 77, 88, -1, 9, 9, 9, 'not a time', NULL);
