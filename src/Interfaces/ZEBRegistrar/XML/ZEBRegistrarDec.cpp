// Registrar protocol: decoders of requests and replies.
#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarDec.h"

#include <initializer_list>
#include <memory>
#include <utility>

namespace ZEBRegistrarED {

namespace {

// Makes the address transport 0 with no queue. Assignment cannot do this: a
// SAP assigned from any other always becomes a messaging address (transport
// 3), so the address is made afresh in place. The default constructor
// cannot throw.
void ResetToNullAddress(SAP& address)
{
    std::destroy_at(&address);
    std::construct_at(&address);
}

// How many message elements the parse met; roots keep their counts.
int32_t DecodedRoots(std::initializer_list<const Element*> roots)
{
    // Exactly one root must have occurred. Summing the counts, a body holding FindCat and FindID
    // gives 2, and one in which no root occurred gives 0; Decode rejects both.
    int32_t count = 0;
    for (const Element* root : roots)
        count += root->GetOccurrences();
    return count;
}

} // namespace

// ================================================================ shared elements

CatAttr::CatAttr() : EnumAttribute("Cat", true)
{
    // Maps each code from CategoryAll to CategoryGES, in order, to its word. Every value in the
    // range gets an entry, so the codes must be contiguous.
    for (int16_t c = CategoryAll; c <= CategoryGES; ++c)
        AddEnum(CategoryWord(c), c);
}

RegErrorAttr::RegErrorAttr() : EnumAttribute("Error", true)
{
    // Same pattern for the registration codes RegSuccess through RegOther.
    for (int16_t c = RegSuccess; c <= RegOther; ++c)
        AddEnum(RegErrorWord(c), c);
}

FindErrorAttr::FindErrorAttr() : EnumAttribute("Error", true)
{
    for (int16_t c = LookupSuccess; c <= LookupOther; ++c)
        AddEnum(LookupErrorWord(c), c);
}

ULong64Elem::ULong64Elem() : Element("ULong64", true), m_low("low32", true), m_high("high32", true)
{
    AddSubElement(&m_low);
    AddSubElement(&m_high);
}

void ULong64Elem::BindWords(uint32_t* low, uint32_t* high)
{
    // The parent calls this instead of Bind, so each of the two words lands in its own field.
    m_low.Bind(low);
    m_high.Bind(high);
}

void ULong64Elem::Bind(void* target)
{
    m_pBinding = target;
}

GUSIDElem::GUSIDElem() : Element("ID", true)
{
    m_low64.SetName("low64");
    m_high64.SetName("high64");
    AddSubElement(&m_low64);
    AddSubElement(&m_high64);
}

void GUSIDElem::Bind(void* target)
{
    m_pBinding = target;
    GUSID* id = static_cast<GUSID*>(target);
    // The GUSID's four words are split across the two halves: w1 and w2 under low64, and w3 and w4
    // under high64, each read as low32 then high32.
    m_low64.BindWords(&id->w1, &id->w2);
    m_high64.BindWords(&id->w3, &id->w4);
}

VersionElem::VersionElem(const std::string& name, bool required)
    : Element(name, required), m_major("Major", true), m_minor("Minor", false), m_subminor("Subminor", false)
{
    AddSubElement(&m_major);
    AddSubElement(&m_minor);
    AddSubElement(&m_subminor);
}

void VersionElem::Bind(void* target)
{
    m_pBinding = target;
    Version* v = static_cast<Version*>(target);
    m_major.Bind(&v->major);
    m_minor.Bind(&v->minor);
    m_subminor.Bind(&v->subminor);
}

PathElem::PathElem(const int16_t& transport, std::string& queue)
    : TypedElement("Path", true), m_transport(transport), m_queue(queue)
{
}

bool PathElem::Store(const std::string& value)
{
    // The Transport attribute is read at the parent's start tag, before this child's text, so
    // m_transport is already set. That attribute only yields 0 or 3, so a queue is kept only for
    // 3. Under 0 the text is read and dropped without failing.
    if (m_transport == 2 || m_transport == ZEBCommManagement::TransportPYL)
        m_queue = value;
    return true;
}

ServicePathElem::ServicePathElem()
    : Element("ServicePath", true), m_transportAttr("Transport", true), m_path(m_transport, m_queue)
{
    m_transportAttr.AddEnum("null", ZEBCommManagement::TransportNone);
    m_transportAttr.AddEnum("JMS", ZEBCommManagement::TransportPYL);
    m_transportAttr.AddEnum("PYL", ZEBCommManagement::TransportPYL);
    m_transportAttr.Bind(&m_transport);
    AddAttribute(&m_transportAttr);
    AddSubElement(&m_path);
}

void ServicePathElem::Bind(void* target)
{
    m_pBinding = target;
    // Keeps the target as the address written at the end tag. The children are bound to this
    // element's own transport and queue fields instead.
    m_pAddress = static_cast<SAP*>(target);
}

bool ServicePathElem::OnStart()
{
    // One element object serves every ServicePath it meets, so the transport and queue of the
    // previous one are cleared first.
    m_transport = ZEBCommManagement::TransportNone;
    m_queue.clear();
    return true;
}

bool ServicePathElem::OnEnd()
{
    // Example: Transport="JMS" with Path "Q1" gives SAP(3, "Q1"), and so does "PYL".
    // Transport="null" gives the null address, whatever the Path held.
    if (m_transport == ZEBCommManagement::TransportPYL)
        *m_pAddress = SAP(ZEBCommManagement::TransportPYL, m_queue);
    else
        ResetToNullAddress(*m_pAddress);
    return true;
}

ServiceInfoElem::ServiceInfoElem()
    : Element("ServiceInfo", true), m_catVersion("CatVersion", true), m_name("Name", true), m_desc("Desc", false),
      m_vendorId("VendorID", false), m_vendorVersion("VendorVersion", false), m_userDesc("UserDesc", false),
      m_creationTime("CreationTime", false), m_lastUpdateTime("LastUpdateTime", false)
{
    AddAttribute(&m_cat);
    AddSubElement(&m_catVersion);
    AddSubElement(&m_id);
    AddSubElement(&m_name);
    AddSubElement(&m_desc);
    AddSubElement(&m_vendorId);
    AddSubElement(&m_vendorVersion);
    AddSubElement(&m_path);
    AddSubElement(&m_userDesc);
    AddSubElement(&m_creationTime);
    AddSubElement(&m_lastUpdateTime);
    // The times are read into local date-time values and copied into the record's plain fields at
    // the end tag.
    m_creationTime.Bind(&m_creation);
    m_lastUpdateTime.Bind(&m_lastUpdate);
}

void ServiceInfoElem::Bind(void* target)
{
    BindInfo(static_cast<ServiceInfo*>(target));
}

void ServiceInfoElem::BindInfo(ServiceInfo* info)
{
    m_pBinding = info;
    m_pInfo = info;
    // Also zeroed at bind time, so the record's times are 0 even before any ServiceInfo end tag is
    // reached.
    info->creationTime = 0;
    info->lastUpdateTime = 0;
    m_creation = qv_date_time{};
    m_lastUpdate = qv_date_time{};
    m_cat.Bind(&info->category);
    m_catVersion.Bind(&info->categoryVersion);
    m_id.Bind(&info->id);
    m_name.Bind(&info->name);
    m_desc.Bind(&info->description);
    m_vendorId.Bind(&info->vendorId);
    m_vendorVersion.Bind(&info->vendorVersion);
    m_path.Bind(&info->servicePath);
    m_userDesc.Bind(&info->userDescription);
}

bool ServiceInfoElem::OnStart()
{
    m_creation = qv_date_time{};
    m_lastUpdate = qv_date_time{};
    return true;
}

bool ServiceInfoElem::OnEnd()
{
    // An absent time leaves its local value as OnStart reset it, so the record gets 0.
    m_pInfo->creationTime = m_creation.date_time;
    m_pInfo->lastUpdateTime = m_lastUpdate.date_time;
    return true;
}

FindServiceInfoElem::FindServiceInfoElem()
{
    // Any number of entries, including none, so a FindReply with no ServiceInfo yields an empty
    // list.
    SetMinOccurs(0);
    SetMaxOccurs(-1);
}

void FindServiceInfoElem::Bind(void* target)
{
    m_pServices = static_cast<std::vector<ServiceInfo>*>(target);
    // The children are bound to the working record, not to the list. BindInfo sets m_pBinding to
    // that record, so it must be set to the list afterwards; swapping these lines would break it.
    BindInfo(&m_work);
    m_pBinding = target;
}

bool FindServiceInfoElem::OnStart()
{
    // Every listed service stands alone: nothing of the one before it remains.
    m_work = ServiceInfo();
    // The assignment above leaves servicePath a transport 3 address (see ResetToNullAddress), so
    // it is rebuilt in place as transport 0.
    ResetToNullAddress(m_work.servicePath);
    return ServiceInfoElem::OnStart();
}

bool FindServiceInfoElem::OnEnd()
{
    if (!ServiceInfoElem::OnEnd())
        return false;
    // The moved-from record is cleared again by the next OnStart before any child writes into it.
    m_pServices->push_back(std::move(m_work));
    return true;
}

ClientInfoElem::ClientInfoElem()
    : Element("ClientInfo", true), m_catVersion("CatVersion", true), m_name("Name", true), m_desc("Desc", false),
      m_vendorId("VendorID", false), m_vendorVersion("VendorVersion", false), m_sessionId("SessionID", false)
{
    AddSubElement(&m_catVersion);
    AddSubElement(&m_name);
    AddSubElement(&m_desc);
    AddSubElement(&m_vendorId);
    AddSubElement(&m_vendorVersion);
    AddSubElement(&m_path);
    AddSubElement(&m_sessionId);
}

void ClientInfoElem::Bind(void* target)
{
    m_pBinding = target;
    ClientInfo* info = static_cast<ClientInfo*>(target);
    m_catVersion.Bind(&info->categoryVersion);
    m_name.Bind(&info->name);
    m_desc.Bind(&info->description);
    m_vendorId.Bind(&info->vendorId);
    m_vendorVersion.Bind(&info->vendorVersion);
    m_path.Bind(&info->clientPath);
    m_sessionId.Bind(&info->sessionId);
}

ModeElem::ModeElem() : EnumElement("Mode", false)
{
    AddEnum("exclusive", ModeExclusive);
    SetMaxOccurs(-1);
}

bool ModeElem::Store(const int32_t& value)
{
    *static_cast<int32_t*>(m_pBinding) |= value;
    return true;
}

// ================================================================ requests

RequestElem::RequestElem(const std::string& name, int16_t primitive, bool hasRequestId)
    : Element(name, true), m_reqId("ReqID", true), m_primitive(primitive)
{
    // Heartbeat passes false, so its ReqID is never read and the record's requestId keeps what it
    // held before.
    if (hasRequestId)
        AddAttribute(&m_reqId);
}

void RequestElem::Bind(void* target)
{
    m_pBinding = target;
    m_pRequest = static_cast<RegistrarReq*>(target);
    m_reqId.Bind(&m_pRequest->requestId);
    // BindFields is virtual and is called here rather than from the constructor, so it reaches the
    // derived element's fields.
    BindFields(*m_pRequest);
}

bool RequestElem::OnStart()
{
    // All roots are bound to one record, so this primitive is what tells the caller which root
    // matched.
    m_pRequest->primitive = m_primitive;
    return true;
}

RegisterElem::RegisterElem() : RequestElem("Register", PrimRegister, true), m_perm("Perm", true)
{
    AddAttribute(&m_perm);
    AddSubElement(&m_service);
    AddSubElement(&m_mode);
}

bool RegisterElem::OnStart()
{
    // Reset before the Mode children OR their bits in; with no Mode element the request's mode is
    // 0.
    m_pRequest->mode = 0;
    return RequestElem::OnStart();
}

void RegisterElem::BindFields(RegistrarReq& r)
{
    m_perm.Bind(&r.permanent);
    m_service.Bind(&r.registerService);
    m_mode.Bind(&r.mode);
}

DeregisterElem::DeregisterElem() : RequestElem("Deregister", PrimDeregister, true)
{
    AddSubElement(&m_id);
    AddSubElement(&m_path);
}

void DeregisterElem::BindFields(RegistrarReq& r)
{
    m_id.Bind(&r.deregisterId);
    m_path.Bind(&r.deregisterPath);
}

RegisterClientElem::RegisterClientElem() : RequestElem("RegisterClient", PrimRegisterClient, true)
{
    AddSubElement(&m_service);
    AddSubElement(&m_client);
}

void RegisterClientElem::BindFields(RegistrarReq& r)
{
    m_service.Bind(&r.registerClientService);
    m_client.Bind(&r.registerClientClient);
}

DeregisterClientElem::DeregisterClientElem() : RequestElem("DeregisterClient", PrimDeregisterClient, true)
{
    AddSubElement(&m_service);
    AddSubElement(&m_client);
}

void DeregisterClientElem::BindFields(RegistrarReq& r)
{
    m_service.Bind(&r.deregisterClientService);
    m_client.Bind(&r.deregisterClientClient);
}

FindCatElem::FindCatElem() : RequestElem("FindCat", PrimFindCat, true)
{
    AddAttribute(&m_cat);
}

void FindCatElem::BindFields(RegistrarReq& r)
{
    m_cat.Bind(&r.findCategory);
}

FindNameElem::FindNameElem() : RequestElem("FindName", PrimFindName, true), m_name("Name", true)
{
    AddAttribute(&m_cat);
    AddAttribute(&m_name);
}

void FindNameElem::BindFields(RegistrarReq& r)
{
    m_cat.Bind(&r.findNameCategory);
    m_name.Bind(&r.findName);
}

FindIDElem::FindIDElem() : RequestElem("FindID", PrimFindID, true)
{
    AddSubElement(&m_id);
}

void FindIDElem::BindFields(RegistrarReq& r)
{
    m_id.Bind(&r.findId);
}

FindPathElem::FindPathElem() : RequestElem("FindPath", PrimFindPath, true)
{
    AddSubElement(&m_id);
    AddSubElement(&m_path);
}

void FindPathElem::BindFields(RegistrarReq& r)
{
    m_id.Bind(&r.findPathId);
    m_path.Bind(&r.findPath);
}

HeartbeatElem::HeartbeatElem() : RequestElem("Heartbeat", PrimHeartbeat, false)
{
    AddSubElement(&m_id);
    AddSubElement(&m_path);
}

void HeartbeatElem::BindFields(RegistrarReq& r)
{
    m_id.Bind(&r.heartbeatId);
    m_path.Bind(&r.heartbeatPath);
}

GetStateElem::GetStateElem() : RequestElem("GetState", PrimGetState, true)
{
    AddSubElement(&m_id);
    AddSubElement(&m_path);
}

void GetStateElem::BindFields(RegistrarReq& r)
{
    m_id.Bind(&r.stateId);
    m_path.Bind(&r.statePath);
}

ZEBRegistrarReqDecoder::ZEBRegistrarReqDecoder(const char* xml, int32_t length, RegistrarReq& request)
    : m_pXml(xml), m_length(length), m_request(request)
{
    AddRootElement(&m_register);
    AddRootElement(&m_deregister);
    AddRootElement(&m_registerClient);
    AddRootElement(&m_deregisterClient);
    AddRootElement(&m_findCat);
    AddRootElement(&m_findName);
    AddRootElement(&m_findId);
    AddRootElement(&m_findPath);
    AddRootElement(&m_heartbeat);
    AddRootElement(&m_getState);
    // Every root is bound to the same record; only the root that actually appears writes into it.
    Bind(&m_request);
}

bool ZEBRegistrarReqDecoder::Decode()
{
    // Null or empty text fails without parsing. After a successful parse, exactly one of the ten
    // roots must have occurred.
    if (m_pXml == nullptr || m_length <= 0 || !Parse(m_pXml, m_length, true))
        return false;
    return DecodedRoots({&m_register, &m_deregister, &m_registerClient, &m_deregisterClient, &m_findCat, &m_findName,
                         &m_findId, &m_findPath, &m_heartbeat, &m_getState}) == 1;
}

bool DecodeRegistrarRequest(const char* xml, int32_t length, RegistrarReq& request)
{
    ZEBRegistrarReqDecoder decoder(xml, length, request);
    return decoder.Decode();
}

// ================================================================ replies

ReplyElem::ReplyElem(const std::string& name, int16_t primitive)
    : Element(name, true), m_reqId("ReqID", true), m_primitive(primitive)
{
    AddAttribute(&m_reqId);
}

void ReplyElem::Bind(void* target)
{
    m_pBinding = target;
    m_pReply = static_cast<RegistrarReply*>(target);
    // Every reply root carries ReqID, which ClassifyRegistrarMessage uses to hand the reply to its
    // pending request.
    m_reqId.Bind(&m_pReply->requestId);
    BindFields(*m_pReply);
}

bool ReplyElem::OnStart()
{
    m_pReply->primitive = m_primitive;
    return true;
}

RegReplyElem::RegReplyElem(const std::string& name, int16_t primitive) : ReplyElem(name, primitive)
{
    AddAttribute(&m_error);
}

void RegReplyElem::BindFields(RegistrarReply& r)
{
    m_error.Bind(&r.error);
}

GetStateReplyElem::GetStateReplyElem() : RegReplyElem("GetStateReply", ReplyGetState), m_state("State", false)
{
    AddAttribute(&m_state);
}

void GetStateReplyElem::BindFields(RegistrarReply& r)
{
    RegReplyElem::BindFields(r);
    // State is optional: when it is absent, r.state keeps whatever the record held before.
    m_state.Bind(&r.state);
}

FindReplyElem::FindReplyElem() : ReplyElem("FindReply", ReplyFind)
{
    // FindReply has its own Error attribute with the lookup words, so it derives from ReplyElem
    // rather than RegReplyElem.
    AddAttribute(&m_error);
    AddSubElement(&m_service);
}

bool FindReplyElem::OnStart()
{
    // Cleared here because FindServiceInfoElem only appends; a reused record would otherwise keep
    // services from an earlier reply.
    m_pReply->services.clear();
    return ReplyElem::OnStart();
}

void FindReplyElem::BindFields(RegistrarReply& r)
{
    m_error.Bind(&r.error);
    m_service.Bind(&r.services);
}

ZEBRegistrarReplyDecoder::ZEBRegistrarReplyDecoder(const char* xml, int32_t length, RegistrarReply& reply)
    : m_pXml(xml), m_length(length), m_reply(reply)
{
    AddRootElement(&m_register);
    AddRootElement(&m_deregister);
    AddRootElement(&m_registerClient);
    AddRootElement(&m_deregisterClient);
    AddRootElement(&m_find);
    AddRootElement(&m_getState);
    Bind(&m_reply);
}

bool ZEBRegistrarReplyDecoder::Decode()
{
    if (m_pXml == nullptr || m_length <= 0 || !Parse(m_pXml, m_length, true))
        return false;
    // Same rule as for requests: one of the six roots, occurring exactly once.
    return DecodedRoots({&m_register, &m_deregister, &m_registerClient, &m_deregisterClient, &m_find, &m_getState}) ==
           1;
}

bool DecodeRegistrarReply(const char* xml, int32_t length, RegistrarReply& reply)
{
    ZEBRegistrarReplyDecoder decoder(xml, length, reply);
    return decoder.Decode();
}

} // namespace ZEBRegistrarED
