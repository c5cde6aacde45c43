// The created events of the model elements, and the part of the mapping
// information that the elements reach: the six sources through which each
// created element is announced (single-threaded, no lock) and the database
// whose session its mappings write to. The mapping information derives from
// MapInfoBase; a model loaded without one announces nothing.
#pragma once

#include "zebutil/Events.h"
#include "zebutil/SystemObjects.h"

namespace MappingAPI {

class Class;
class Property;
class Association;
class Domain;
class Enumeration;
class Instance;
class MappingDB;

struct ClassCreatedEvent {
    Class* pClass;
};
struct PropertyCreatedEvent {
    Property* pProperty;
};
struct AssociationCreatedEvent {
    Association* pAssociation;
};
struct DomainCreatedEvent {
    Domain* pDomain;
};
struct EnumerationCreatedEvent {
    Enumeration* pEnumeration;
};
struct InstanceCreatedEvent {
    Instance* pInstance;
};

template <class E>
using CreatedEventSource = TAVREL::EventServices::EventSource<E, TAVREL::SystemObjects::NullMutex>;
template <class E>
using CreatedEventSink = TAVREL::EventServices::EventSink<E, TAVREL::SystemObjects::NullMutex>;

class MapInfoBase : public CreatedEventSource<ClassCreatedEvent>,
                    public CreatedEventSource<PropertyCreatedEvent>,
                    public CreatedEventSource<AssociationCreatedEvent>,
                    public CreatedEventSource<DomainCreatedEvent>,
                    public CreatedEventSource<EnumerationCreatedEvent>,
                    public CreatedEventSource<InstanceCreatedEvent> {
public:
    explicit MapInfoBase(MappingDB* db) : db_(db) {}
    ~MapInfoBase() override = default;

    MappingDB* GetMappingDB() const { return db_; }
    // The source of one event type, for Advise, Unadvise and Fire.
    template <class E>
    CreatedEventSource<E>& Source()
    {
        return *this;
    }

protected:
    MappingDB* db_;
};

// Handlers of the class and instance events. The sink's HandleEvent passes
// each record to the named operation that an implementer writes.
class ClassCreatedEventHandler : public CreatedEventSink<ClassCreatedEvent> {
public:
    virtual void HandleClassCreatedEvent(ClassCreatedEvent& event) = 0;
    void HandleEvent(ClassCreatedEvent& event) override { HandleClassCreatedEvent(event); }
};

class InstanceCreatedEventHandler : public CreatedEventSink<InstanceCreatedEvent> {
public:
    virtual void HandleInstanceCreatedEvent(InstanceCreatedEvent& event) = 0;
    void HandleEvent(InstanceCreatedEvent& event) override { HandleInstanceCreatedEvent(event); }
};

} // namespace MappingAPI
