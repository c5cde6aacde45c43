-- The mapping database on the file database provider (SQLite).
-- Yes/No columns are integers: -1 yes, 0 no. Keys are assigned on insert.

CREATE TABLE Version (
    Version VARCHAR(255)
);

CREATE TABLE Applications (
    AppIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    Name VARCHAR(255) NOT NULL,
    Description VARCHAR(7999),
    UserInfo VARCHAR(7999)
);

CREATE TABLE ApplicationModelPairs (
    AppIndex INTEGER NOT NULL,
    PairIndex INTEGER NOT NULL
);

CREATE TABLE ModelPairs (
    PairIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    Name VARCHAR(255) NOT NULL,
    Description VARCHAR(7999),
    ModelAIndex INTEGER,
    ModelBIndex INTEGER,
    InstanceMappingEnabled INTEGER DEFAULT 0,
    MapMultiplicityClass INTEGER DEFAULT 0,
    MapMultiplicityProperty INTEGER DEFAULT 0,
    MapMultiplicityInstance INTEGER DEFAULT 0,
    StartTime TIMESTAMP,
    EndTime TIMESTAMP
);

CREATE TABLE ModelAs (
    ModelIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    Version VARCHAR(255),
    Name VARCHAR(255) NOT NULL,
    DisplayName VARCHAR(255),
    Type VARCHAR(255),
    ClassTerm VARCHAR(255),
    PropTerm VARCHAR(255),
    AssocTerm VARCHAR(255),
    InstanceTerm VARCHAR(255),
    Description VARCHAR(7999),
    UserInfo VARCHAR(7999),
    ConnectorInfo VARCHAR(7999)
);

CREATE TABLE ModelAClasses (
    ClassIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    ModelIndex INTEGER NOT NULL,
    ID VARCHAR(255),
    Name VARCHAR(255),
    Description VARCHAR(7999),
    UserInfo VARCHAR(7999),
    ConnectorInfo VARCHAR(7999)
);

CREATE TABLE ModelAProps (
    PropIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    ModelIndex INTEGER NOT NULL,
    ClassIndex INTEGER NOT NULL,
    ID VARCHAR(255),
    Name VARCHAR(255),
    DataType INTEGER,
    DomainIndex INTEGER,
    Description VARCHAR(7999),
    UserInfo VARCHAR(7999),
    ConnectorInfo VARCHAR(7999)
);

CREATE TABLE ModelAClassParents (
    ModelIndex INTEGER NOT NULL,
    ClassIndex INTEGER NOT NULL,
    ParentClassIndex INTEGER NOT NULL
);

CREATE TABLE ModelAAssociations (
    AssocIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    ModelIndex INTEGER NOT NULL,
    ClassIndex INTEGER,
    AssociatedClassIndex INTEGER,
    InverseAssocIndex INTEGER,
    Multiplicity INTEGER,
    Name VARCHAR(255),
    ID VARCHAR(255),
    InverseRoleName VARCHAR(255),
    Description VARCHAR(7999),
    ConnectorInfo VARCHAR(7999),
    UserInfo VARCHAR(7999)
);

CREATE TABLE ModelADomains (
    DomainIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    ModelIndex INTEGER NOT NULL,
    ID VARCHAR(255),
    Name VARCHAR(255),
    Type INTEGER,
    Units VARCHAR(255),
    UnitsID VARCHAR(255),
    Description VARCHAR(7999)
);

CREATE TABLE ModelAEnums (
    EnumIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    DomainIndex INTEGER NOT NULL,
    ID VARCHAR(255),
    Name VARCHAR(255),
    Value INTEGER,
    ValueID VARCHAR(255)
);

CREATE TABLE ModelAInstances (
    InstanceIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    ModelIndex INTEGER NOT NULL,
    ClassIndex INTEGER NOT NULL,
    ParentInstanceIndex INTEGER,
    ID VARCHAR(255),
    Name VARCHAR(255),
    IDPath VARCHAR(7999),
    Sourced INTEGER DEFAULT 0,
    State INTEGER DEFAULT 0,
    Description VARCHAR(7999),
    UserInfo VARCHAR(7999),
    ConnectorInfo VARCHAR(7999),
    URI VARCHAR(7999),
    FromBackendValue VARCHAR(7999),
    ToBackendValue VARCHAR(7999)
);

CREATE TABLE ModelAItems (
    ItemIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    InstanceIndex INTEGER,
    PropIndex INTEGER,
    DataType INTEGER,
    ModelIndex INTEGER
);

CREATE TABLE ModelBs (
    ModelIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    Version VARCHAR(255),
    Name VARCHAR(255) NOT NULL,
    DisplayName VARCHAR(255),
    Type VARCHAR(255),
    ClassTerm VARCHAR(255),
    PropTerm VARCHAR(255),
    AssocTerm VARCHAR(255),
    InstanceTerm VARCHAR(255),
    Description VARCHAR(7999),
    UserInfo VARCHAR(7999),
    ConnectorInfo VARCHAR(7999)
);

CREATE TABLE ModelBClasses (
    ClassIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    ModelIndex INTEGER NOT NULL,
    ID VARCHAR(255),
    Name VARCHAR(255),
    Description VARCHAR(7999),
    UserInfo VARCHAR(7999),
    ConnectorInfo VARCHAR(7999)
);

CREATE TABLE ModelBProps (
    PropIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    ModelIndex INTEGER NOT NULL,
    ClassIndex INTEGER NOT NULL,
    ID VARCHAR(255),
    Name VARCHAR(255),
    DataType INTEGER,
    DomainIndex INTEGER,
    Description VARCHAR(7999),
    UserInfo VARCHAR(7999),
    ConnectorInfo VARCHAR(7999)
);

CREATE TABLE ModelBClassParents (
    ModelIndex INTEGER NOT NULL,
    ClassIndex INTEGER NOT NULL,
    ParentClassIndex INTEGER NOT NULL
);

CREATE TABLE ModelBAssociations (
    AssocIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    ModelIndex INTEGER NOT NULL,
    ClassIndex INTEGER,
    AssociatedClassIndex INTEGER,
    InverseAssocIndex INTEGER,
    Multiplicity INTEGER,
    Name VARCHAR(255),
    ID VARCHAR(255),
    InverseRoleName VARCHAR(255),
    Description VARCHAR(7999),
    ConnectorInfo VARCHAR(7999),
    UserInfo VARCHAR(7999)
);

CREATE TABLE ModelBDomains (
    DomainIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    ModelIndex INTEGER NOT NULL,
    ID VARCHAR(255),
    Name VARCHAR(255),
    Type INTEGER,
    Units VARCHAR(255),
    UnitsID VARCHAR(255),
    Description VARCHAR(7999)
);

CREATE TABLE ModelBEnums (
    EnumIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    DomainIndex INTEGER NOT NULL,
    ID VARCHAR(255),
    Name VARCHAR(255),
    Value INTEGER,
    ValueID VARCHAR(255)
);

CREATE TABLE ModelBInstances (
    InstanceIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    ModelIndex INTEGER NOT NULL,
    ClassIndex INTEGER NOT NULL,
    ParentInstanceIndex INTEGER,
    ID VARCHAR(255),
    Name VARCHAR(255),
    IDPath VARCHAR(7999),
    Sourced INTEGER DEFAULT 0,
    State INTEGER DEFAULT 0,
    Description VARCHAR(7999),
    UserInfo VARCHAR(7999),
    ConnectorInfo VARCHAR(7999),
    URI VARCHAR(7999),
    FromBackendValue VARCHAR(7999),
    ToBackendValue VARCHAR(7999)
);

CREATE TABLE ModelBItems (
    ItemIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    InstanceIndex INTEGER,
    PropIndex INTEGER,
    DataType INTEGER,
    ModelIndex INTEGER
);

CREATE TABLE ClassMappings (
    MappingIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    PairIndex INTEGER NOT NULL,
    A2BDTIndex INTEGER,
    B2ADTIndex INTEGER,
    UserInfo VARCHAR(7999),
    ConnectorInfo VARCHAR(7999)
);

CREATE TABLE ClassMappingClasses (
    MappingIndex INTEGER NOT NULL,
    Side INTEGER NOT NULL,
    ClassIndex INTEGER NOT NULL
);

CREATE TABLE PropertyMappings (
    MappingIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    PairIndex INTEGER NOT NULL,
    A2BDTIndex INTEGER,
    B2ADTIndex INTEGER,
    Status INTEGER,
    UserInfo VARCHAR(7999),
    ConnectorInfo VARCHAR(7999)
);

CREATE TABLE PropertyMappingProps (
    MappingIndex INTEGER NOT NULL,
    Side INTEGER NOT NULL,
    ClassIndex INTEGER NOT NULL,
    PropIndex INTEGER NOT NULL
);

CREATE TABLE InstanceMappings (
    MappingIndex INTEGER PRIMARY KEY AUTOINCREMENT,
    PairIndex INTEGER NOT NULL,
    ModelAInstanceIndex INTEGER NOT NULL,
    ModelBInstanceIndex INTEGER NOT NULL,
    A2BDTIndex INTEGER,
    B2ADTIndex INTEGER,
    Status INTEGER,
    UserInfo VARCHAR(7999),
    ConnectorInfo VARCHAR(7999)
);

CREATE VIEW qAppModelPairs AS
SELECT a.AppIndex AS AppIndex, a.Name AS AppName, a.Description AS AppDescription, a.UserInfo AS AppUserInfo,
       p.PairIndex AS PairIndex, p.Name AS PairName, p.Description AS PairDescription,
       p.ModelAIndex AS ModelAIndex, p.ModelBIndex AS ModelBIndex, p.InstanceMappingEnabled AS InstanceMappingEnabled,
       p.MapMultiplicityClass AS MapMultiplicityClass, p.MapMultiplicityInstance AS MapMultiplicityInstance,
       p.MapMultiplicityProperty AS MapMultiplicityProperty
FROM Applications a
JOIN ApplicationModelPairs l ON l.AppIndex = a.AppIndex
JOIN ModelPairs p ON p.PairIndex = l.PairIndex;

-- One row per property of a class; a class without properties gives one row with NULL property columns.
CREATE VIEW qClassesWithPropsA AS
SELECT c.ClassIndex AS ClassIndex, c.ID AS ClassID, c.Name AS ClassName, c.Description AS ClassDescription,
       c.UserInfo AS ClassUserInfo, c.ConnectorInfo AS ClassConnectorInfo,
       p.PropIndex AS PropIndex, p.DataType AS DataType, p.DomainIndex AS DomainIndex, p.ID AS PropID, p.Name AS PropName,
       p.Description AS PropDescription, p.UserInfo AS PropUserInfo, p.ConnectorInfo AS PropConnectorInfo,
       c.ModelIndex AS ModelIndex
FROM ModelAClasses c
LEFT JOIN ModelAProps p ON p.ClassIndex = c.ClassIndex;

CREATE VIEW qInstancesWithClassInfoA AS
SELECT c.ClassIndex AS ClassIndex, c.ID AS ClassID, c.Name AS ClassName, c.Description AS ClassDescription,
       c.UserInfo AS ClassUserInfo, c.ConnectorInfo AS ClassConnectorInfo,
       i.InstanceIndex AS InstanceIndex, i.ParentInstanceIndex AS ParentInstanceIndex, i.Sourced AS Sourced,
       i.State AS State, i.ID AS InstanceID, i.Name AS InstanceName, parent.ID AS ParentID, i.IDPath AS IDPath,
       i.Description AS InstanceDescription, i.UserInfo AS InstanceUserInfo, i.ConnectorInfo AS InstanceConnectorInfo,
       i.URI AS URI, i.FromBackendValue AS FromBackendValue, i.ToBackendValue AS ToBackendValue,
       i.ModelIndex AS ModelIndex
FROM ModelAInstances i
JOIN ModelAClasses c ON c.ClassIndex = i.ClassIndex
LEFT JOIN ModelAInstances parent ON parent.InstanceIndex = i.ParentInstanceIndex;

-- One row per domain and enumeration value; a domain without values gives one row with NULL value columns.
CREATE VIEW qEnumDomainsA AS
SELECT d.DomainIndex AS DomainIndex, e.EnumIndex AS EnumIndex, d.Type AS Type, e.Value AS Value,
       d.ID AS DomainID, d.Name AS DomainName, e.ID AS EnumID, e.Name AS EnumName, d.Units AS Units,
       d.UnitsID AS UnitsID, e.ValueID AS ValueID, d.Description AS Description, d.ModelIndex AS ModelIndex
FROM ModelADomains d
LEFT JOIN ModelAEnums e ON e.DomainIndex = d.DomainIndex;

-- One row per property of a class; a class without properties gives one row with NULL property columns.
CREATE VIEW qClassesWithPropsB AS
SELECT c.ClassIndex AS ClassIndex, c.ID AS ClassID, c.Name AS ClassName, c.Description AS ClassDescription,
       c.UserInfo AS ClassUserInfo, c.ConnectorInfo AS ClassConnectorInfo,
       p.PropIndex AS PropIndex, p.DataType AS DataType, p.DomainIndex AS DomainIndex, p.ID AS PropID, p.Name AS PropName,
       p.Description AS PropDescription, p.UserInfo AS PropUserInfo, p.ConnectorInfo AS PropConnectorInfo,
       c.ModelIndex AS ModelIndex
FROM ModelBClasses c
LEFT JOIN ModelBProps p ON p.ClassIndex = c.ClassIndex;

CREATE VIEW qInstancesWithClassInfoB AS
SELECT c.ClassIndex AS ClassIndex, c.ID AS ClassID, c.Name AS ClassName, c.Description AS ClassDescription,
       c.UserInfo AS ClassUserInfo, c.ConnectorInfo AS ClassConnectorInfo,
       i.InstanceIndex AS InstanceIndex, i.ParentInstanceIndex AS ParentInstanceIndex, i.Sourced AS Sourced,
       i.State AS State, i.ID AS InstanceID, i.Name AS InstanceName, parent.ID AS ParentID, i.IDPath AS IDPath,
       i.Description AS InstanceDescription, i.UserInfo AS InstanceUserInfo, i.ConnectorInfo AS InstanceConnectorInfo,
       i.URI AS URI, i.FromBackendValue AS FromBackendValue, i.ToBackendValue AS ToBackendValue,
       i.ModelIndex AS ModelIndex
FROM ModelBInstances i
JOIN ModelBClasses c ON c.ClassIndex = i.ClassIndex
LEFT JOIN ModelBInstances parent ON parent.InstanceIndex = i.ParentInstanceIndex;

-- One row per domain and enumeration value; a domain without values gives one row with NULL value columns.
CREATE VIEW qEnumDomainsB AS
SELECT d.DomainIndex AS DomainIndex, e.EnumIndex AS EnumIndex, d.Type AS Type, e.Value AS Value,
       d.ID AS DomainID, d.Name AS DomainName, e.ID AS EnumID, e.Name AS EnumName, d.Units AS Units,
       d.UnitsID AS UnitsID, e.ValueID AS ValueID, d.Description AS Description, d.ModelIndex AS ModelIndex
FROM ModelBDomains d
LEFT JOIN ModelBEnums e ON e.DomainIndex = d.DomainIndex;

-- One row per Model A class and Model B class of a mapping.
CREATE VIEW qClassMappings AS
SELECT m.MappingIndex AS MappingIndex, a.ClassIndex AS ModelAClassIndex, b.ClassIndex AS ModelBClassIndex,
       m.A2BDTIndex AS A2BDTIndex, m.B2ADTIndex AS B2ADTIndex, m.UserInfo AS UserInfo,
       m.ConnectorInfo AS ConnectorInfo, m.PairIndex AS PairIndex
FROM ClassMappings m
JOIN ClassMappingClasses a ON a.MappingIndex = m.MappingIndex AND a.Side = 0
JOIN ClassMappingClasses b ON b.MappingIndex = m.MappingIndex AND b.Side = 1;

CREATE VIEW qPropMappings AS
SELECT m.MappingIndex AS MappingIndex, a.ClassIndex AS ModelAClassIndex, a.PropIndex AS ModelAPropIndex,
       b.ClassIndex AS ModelBClassIndex, b.PropIndex AS ModelBPropIndex, m.A2BDTIndex AS A2BDTIndex,
       m.B2ADTIndex AS B2ADTIndex, m.Status AS Status, m.UserInfo AS UserInfo, m.ConnectorInfo AS ConnectorInfo,
       m.PairIndex AS PairIndex
FROM PropertyMappings m
JOIN PropertyMappingProps a ON a.MappingIndex = m.MappingIndex AND a.Side = 0
JOIN PropertyMappingProps b ON b.MappingIndex = m.MappingIndex AND b.Side = 1;

CREATE VIEW qInstanceMappings AS
SELECT m.MappingIndex AS MappingIndex, m.A2BDTIndex AS A2BDTIndex, m.B2ADTIndex AS B2ADTIndex, m.Status AS Status,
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
JOIN ModelAInstances ia ON ia.InstanceIndex = m.ModelAInstanceIndex
JOIN ModelBInstances ib ON ib.InstanceIndex = m.ModelBInstanceIndex;
