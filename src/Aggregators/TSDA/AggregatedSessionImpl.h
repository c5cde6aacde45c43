// A historical session of the aggregated TSDA server: a mapped historical
// session that registers an item only after the calling user's right on the
// item's bus server is checked, and that finds for a registered item the
// remote server serving it.
//
// Its value I/O home splits reads and updates over the remote servers
// (AggregatedValueIOImpl). The modified-value and annotation homes
// are offered by no implementation: null, with the flow lines
// "   Not implemented. You are in trouble!".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Aggregators/TSDA/MappedHDAISSessionImpl.h"

namespace TSDAClient {
namespace HDA {

class AgRemServer;
class AggregatedServerImpl;

class AggregatedSessionImpl : public DAIS::HDA::MappedHDAISSessionImpl {
public:
    AggregatedSessionImpl(const std::string& name, AggregatedServerImpl* server);
    AggregatedSessionImpl(const std::string& name, const std::string& view, AggregatedServerImpl* server);

    // A new browser over the server's name space on every call.
    std::shared_ptr<DAIS::HDA::Browse::Home> create_browser(const ::DateTime& time) override;

    // Under the server mutex, classifies the set-ups: an item without a tag
    // gets error 2 "Unknown Item ID"; an item whose serving instance has no
    // ZEBServer ancestor fails the whole call (runtime_error "ZEBServer root
    // instance not found. System may be improperly configured", nothing
    // registered); an item the calling user may not use gets error 1 "User
    // is not allowed to access this item". The others are registered; their
    // errors are appended to the caller's list (not cleared first).
    std::shared_ptr<DAIS::HDA::Descriptions> create(const DAIS::HDA::SetUps& setups,
                                                    std::vector<DAIS::ItemError>& errors) override;

    // The remote server serving the item registered under the handle, made
    // when the bus server has none yet. Null for a handle this session did
    // not hand out, an item without mapped tag ("Invalid Mapped Tag") or
    // without ZEBServer ancestor ("FindParent (ZEBServer) failed").
    AgRemServer* GetAgServer(int64_t serverHandle);

    AggregatedServerImpl* GetAgServerImpl() const { return m_agServer; }

protected:
    std::unique_ptr<DAIS::HDA::ValueIO::Home> do_item_value_home(DAIS::HDA::MappedHDAISServerImpl* server) override;
    void* do_modified_item_value_home(DAIS::HDA::MappedHDAISServerImpl* server) override;
    std::unique_ptr<DAIS::HDA::ItemAttributeIO::Home> do_item_attribute_home(
        DAIS::HDA::MappedHDAISServerImpl* server) override;
    void* do_annotation_home(DAIS::HDA::MappedHDAISServerImpl* server) override;

private:
    AggregatedServerImpl* const m_agServer;
};

} // namespace HDA
} // namespace TSDAClient
