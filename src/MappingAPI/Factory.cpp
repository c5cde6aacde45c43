/*
 * DefaultFactory returns each model element, mapping and data-transformation kind as a new
 * default-constructed object in a unique_ptr, so ownership passes to the caller. GetDefaultFactory
 * hands out one shared DefaultFactory, which MapInfo starts with and passes to both models in
 * Execute unless SetFactory replaced it.
 */
#include "MappingAPI/Factory.h"

namespace MappingAPI {

std::unique_ptr<Class> DefaultFactory::CreateClass() { return std::make_unique<Class>(); }
std::unique_ptr<Property> DefaultFactory::CreateProperty() { return std::make_unique<Property>(); }
std::unique_ptr<Association> DefaultFactory::CreateAssociation() { return std::make_unique<Association>(); }
std::unique_ptr<Domain> DefaultFactory::CreateDomain() { return std::make_unique<Domain>(); }
std::unique_ptr<Enumeration> DefaultFactory::CreateEnumeration() { return std::make_unique<Enumeration>(); }
std::unique_ptr<Instance> DefaultFactory::CreateInstance() { return std::make_unique<Instance>(); }
std::unique_ptr<DTServer> DefaultFactory::CreateDTServer() { return std::make_unique<DTServer>(); }
std::unique_ptr<DocumentDT> DefaultFactory::CreateDocumentDT() { return std::make_unique<DocumentDT>(); }
std::unique_ptr<SimpleTemplateDT> DefaultFactory::CreateSimpleTemplateDT()
{
    return std::make_unique<SimpleTemplateDT>();
}
std::unique_ptr<SimpleDerivedDT> DefaultFactory::CreateSimpleDerivedDT() { return std::make_unique<SimpleDerivedDT>(); }
std::unique_ptr<DT> DefaultFactory::CreateDT() { return std::make_unique<DT>(); }
std::unique_ptr<ClassMapping> DefaultFactory::CreateClassMapping() { return std::make_unique<ClassMapping>(); }
std::unique_ptr<InstanceMapping> DefaultFactory::CreateInstanceMapping()
{
    return std::make_unique<InstanceMapping>();
}
std::unique_ptr<PropertyMapping> DefaultFactory::CreatePropertyMapping()
{
    return std::make_unique<PropertyMapping>();
}

Factory* GetDefaultFactory()
{
    // A function-local static is built on the first call and destroyed at program exit, so callers
    // must never delete the returned pointer.
    static DefaultFactory factory;
    return &factory;
}

} // namespace MappingAPI
