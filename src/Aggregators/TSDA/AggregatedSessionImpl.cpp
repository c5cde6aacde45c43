/*
 * A historical session that filters item registration and finds remote servers. create looks up
 * each set-up's mapped tag and the tag's ZEBServer ancestor under the server mutex. It checks the
 * user's permission on that ancestor's URI, then passes only the allowed set-ups to the base
 * create. GetAgServer goes from a handle to the HDA tag, then to the mapped tag and the bus-server
 * ancestor, and finally to the server's GetOrMakeRemServer. The value and attribute homes get this
 * session; the modified-value and annotation homes return null.
 */
#include "Aggregators/TSDA/AggregatedSessionImpl.h"

#include <stdexcept>

#include "Aggregators/Mapped/MappedTag.h"
#include "Aggregators/Mapped/UserPermission.h"
#include "Aggregators/TSDA/AgAttributeIOHomeImpl.h"
#include "Aggregators/TSDA/AggregatedBrowseImpl.h"
#include "Aggregators/TSDA/AggregatedServerImpl.h"
#include "Aggregators/TSDA/AggregatedValueIOImpl.h"
#include "Interfaces/Common/ZEBLog.h"
#include "MappingAPI/ModelElements.h"
#include "runtime/sev_method_trace.h"
#include "runtime/slog.h"

namespace TSDAClient {
namespace HDA {

namespace {

const char thisFileName[] = "AggregatedSessionImpl";
// This class name is looked up among the ancestors of the tag's model-B instance, both in create
// and in GetAgServer.
const char kBusServerClass[] = "ZEBServer";
const char kNoBusServer[] = "ZEBServer root instance not found. System may be improperly configured";
const char kNotImplemented[] = "   Not implemented. You are in trouble!";

using TAVREL::SystemObjects::Lock;

// Copies the set-up's client handle into the error so the caller can match each error to its
// request; below, code 2 means unknown item and code 1 means permission refused.
DAIS::ItemError SetUpError(int16_t code, const DAIS::HDA::SetUp& setup, const char* reason)
{
    DAIS::ItemError error;
    error.err = code;
    error.client_handle = static_cast<uint64_t>(setup.client_handle);
    error.reason = reason;
    return error;
}

} // namespace

AggregatedSessionImpl::AggregatedSessionImpl(const std::string& name, AggregatedServerImpl* server)
    : MappedHDAISSessionImpl(name, server), m_agServer(server)
{
}

AggregatedSessionImpl::AggregatedSessionImpl(const std::string& name, const std::string& view,
                                             AggregatedServerImpl* server)
    : MappedHDAISSessionImpl(name, view, server), m_agServer(server)
{
}

// Each call makes a new browser from this session and the given time.
std::shared_ptr<DAIS::HDA::Browse::Home> AggregatedSessionImpl::create_browser(const ::DateTime& time)
{
    TSDAAG_FLOW_LOG("AggregatedSessionImpl::create_browser");
    return std::make_shared<Browse::AggregatedBrowseImpl>(time, *this);
}

std::unique_ptr<DAIS::HDA::ValueIO::Home> AggregatedSessionImpl::do_item_value_home(
    DAIS::HDA::MappedHDAISServerImpl*)
{
    TSDAAG_FLOW_LOG("AggregatedSessionImpl::do_item_value_home");
    // The value home gets this session, through which it can reach GetAgServer.
    return std::make_unique<ValueIO::AggregatedValueIOImpl>(this);
}

void* AggregatedSessionImpl::do_modified_item_value_home(DAIS::HDA::MappedHDAISServerImpl*)
{
    TSDAAG_FLOW_LOG("AggregatedSessionImpl::do_modified_item_value_home");
    TSDAAG_FLOW_LOG("%s", kNotImplemented);
    return nullptr;
}

std::unique_ptr<DAIS::HDA::ItemAttributeIO::Home> AggregatedSessionImpl::do_item_attribute_home(
    DAIS::HDA::MappedHDAISServerImpl*)
{
    TSDAAG_FLOW_LOG("AggregatedSessionImpl::do_item_attribute_home");
    return std::make_unique<ItemAttributeIO::AgAttributeIOHomeImpl>(this);
}

void* AggregatedSessionImpl::do_annotation_home(DAIS::HDA::MappedHDAISServerImpl*)
{
    TSDAAG_FLOW_LOG("AggregatedSessionImpl::do_annotation_home");
    TSDAAG_FLOW_LOG("%s", kNotImplemented);
    return nullptr;
}

std::shared_ptr<DAIS::HDA::Descriptions> AggregatedSessionImpl::create(const DAIS::HDA::SetUps& setups,
                                                                       std::vector<DAIS::ItemError>& errors)
{
    SevMethodTrace trace("AggregatedSessionImpl::create", thisFileName);
    DAIS::HDA::SetUps kept;
    {
        // The server mutex covers the tag lookups of all set-ups, and it is released before the
        // base create call.
        Lock lock(m_agServer->GetMutex());
        for (const DAIS::HDA::SetUp& setup : setups) {
            auto* tag = dynamic_cast<DAIS::CMappedTag*>(m_agServer->FindTag(setup.server_id));
            // Example: for three set-ups, an unknown id gets error 2 and a refused one gets error
            // 1. Only the third reaches the base create in kept.
            if (tag == nullptr || tag->GetModelBInstance() == nullptr) {
                errors.push_back(SetUpError(2, setup, "Unknown Item ID"));
                continue;
            }
            MappingAPI::Instance* busServer = tag->GetModelBInstance()->GetAncestorOfClass(kBusServerClass);
            if (busServer == nullptr) {
                TSDAAG_ERR_LOG("%s", kNoBusServer);
                // Errors already pushed for earlier set-ups stay in the caller's list. Nothing is
                // registered, because the base create is never reached.
                throw std::runtime_error(kNoBusServer);
            }
            // The check uses the server's authentication service, which may be null, and the bus
            // server's URI.
            if (Aggregators::CheckPermission(m_agServer->GetAuthService(), busServer->URI))
                kept.push_back(setup);
            else
                errors.push_back(SetUpError(1, setup, "User is not allowed to access this item"));
        }
    }
    // The base errors are collected separately and appended after the errors found above.
    std::vector<DAIS::ItemError> registered;
    std::shared_ptr<DAIS::HDA::Descriptions> result = MappedHDAISSessionImpl::create(kept, registered);
    errors.insert(errors.end(), registered.begin(), registered.end());
    return result;
}

AgRemServer* AggregatedSessionImpl::GetAgServer(int64_t serverHandle)
{
    SevMethodTrace trace("AggregatedSessionImpl::GetAgServer", thisFileName);
    // A zero handle returns null without any lookup.
    if (serverHandle == 0)
        return nullptr;
    // The session mutex alone, before the server's.
    DAIS::HDA::CHDAISTag* hdaTag = FindHDATag(serverHandle);
    if (hdaTag == nullptr)
        return nullptr;
    DAIS::CMappedTag* tag = hdaTag->GetMappedTag();
    if (tag == nullptr || tag->GetModelBInstance() == nullptr) {
        TSDAAG_ERR_LOG("Invalid Mapped Tag");
        return nullptr;
    }
    MappingAPI::Instance* busServer = tag->GetModelBInstance()->GetAncestorOfClass(kBusServerClass);
    if (busServer == nullptr) {
        TSDAAG_ERR_LOG("FindParent (ZEBServer) failed");
        return nullptr;
    }
    // This may make and connect a remote server. A NetworkError thrown while the server is being
    // destroyed passes on to the caller.
    return m_agServer->GetOrMakeRemServer(*busServer);
}

} // namespace HDA
} // namespace TSDAClient
