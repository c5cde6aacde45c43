// The factory through which every model element and mapping is made, and the
// default one the library uses. The five data-transformation kinds can be
// made and deleted; nothing in the library fills or reads them.
#pragma once

#include <memory>

#include "MappingAPI/Mappings.h"
#include "MappingAPI/ModelElements.h"

namespace MappingAPI {

// The data-transformation kinds: separate classes without a common base and
// without contents of their own.
#define MAPPINGAPI_DT_KIND(Name)                                                                                       \
    class Name {                                                                                                       \
    public:                                                                                                            \
        Name() = default;                                                                                              \
        virtual ~Name() = default;                                                                                     \
        Name(const Name&) = delete;                                                                                    \
        Name& operator=(const Name&) = delete;                                                                         \
        virtual void NotifyCreated() {}                                                                                \
        virtual void Cleanup() {}                                                                                      \
        virtual void Dump() {}                                                                                         \
    }
MAPPINGAPI_DT_KIND(DTServer);
MAPPINGAPI_DT_KIND(DocumentDT);
MAPPINGAPI_DT_KIND(SimpleTemplateDT);
MAPPINGAPI_DT_KIND(SimpleDerivedDT);
MAPPINGAPI_DT_KIND(DT);
#undef MAPPINGAPI_DT_KIND

class Factory {
public:
    Factory() = default;
    virtual ~Factory() = default;
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    virtual std::unique_ptr<Class> CreateClass() = 0;
    virtual std::unique_ptr<Property> CreateProperty() = 0;
    virtual std::unique_ptr<Association> CreateAssociation() = 0;
    virtual std::unique_ptr<Domain> CreateDomain() = 0;
    virtual std::unique_ptr<Enumeration> CreateEnumeration() = 0;
    virtual std::unique_ptr<Instance> CreateInstance() = 0;
    virtual std::unique_ptr<DTServer> CreateDTServer() = 0;
    virtual std::unique_ptr<DocumentDT> CreateDocumentDT() = 0;
    virtual std::unique_ptr<SimpleTemplateDT> CreateSimpleTemplateDT() = 0;
    virtual std::unique_ptr<SimpleDerivedDT> CreateSimpleDerivedDT() = 0;
    virtual std::unique_ptr<DT> CreateDT() = 0;
    virtual std::unique_ptr<ClassMapping> CreateClassMapping() = 0;
    virtual std::unique_ptr<InstanceMapping> CreateInstanceMapping() = 0;
    virtual std::unique_ptr<PropertyMapping> CreatePropertyMapping() = 0;
};

// Each creator makes the named class with its default constructor.
class DefaultFactory : public Factory {
public:
    std::unique_ptr<Class> CreateClass() override;
    std::unique_ptr<Property> CreateProperty() override;
    std::unique_ptr<Association> CreateAssociation() override;
    std::unique_ptr<Domain> CreateDomain() override;
    std::unique_ptr<Enumeration> CreateEnumeration() override;
    std::unique_ptr<Instance> CreateInstance() override;
    std::unique_ptr<DTServer> CreateDTServer() override;
    std::unique_ptr<DocumentDT> CreateDocumentDT() override;
    std::unique_ptr<SimpleTemplateDT> CreateSimpleTemplateDT() override;
    std::unique_ptr<SimpleDerivedDT> CreateSimpleDerivedDT() override;
    std::unique_ptr<DT> CreateDT() override;
    std::unique_ptr<ClassMapping> CreateClassMapping() override;
    std::unique_ptr<InstanceMapping> CreateInstanceMapping() override;
    std::unique_ptr<PropertyMapping> CreatePropertyMapping() override;
};

// The library's one default factory, made on first use.
Factory* GetDefaultFactory();

} // namespace MappingAPI
