// Group entries resolved through the item home of the client's internal session.
#include "Interfaces/HSDA/Client/HSDAItemTranslate.h"

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/HSDA/Client/HSDANameRequests.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"

namespace HSDAClient {

namespace {

const char* const thisFileName = "Interfaces/HSDA/Client/HSDAItemTranslate";

using Entry = DAIS::DataAccess::GroupEntry::Description;

const char* const kInternalSession = "OPCDAServerProxyInternalSession";

// An entry whose server item id has type 0 is named by its item id; any other type is named by
// path name. The same test picks both the request the entry joins and the error it gets.
bool ByItemId(const Entry& e)
{
    return e.server_item_id.type == 0;
}

// Records an ERR_UNKNOWN_PATHNAME error that carries the entry's client handle and path name. The
// entry then adds no result and is not accepted.
void UnknownPath(const Entry& e, std::vector<DAIS::ItemError>& errors)
{
    ZEB_COMM_NERR_LOG("Unknown Pathname: %s", e.server_item_id.pathName.c_str());
    DAIS::ItemError error;
    error.err = DAIS::ERR_UNKNOWN_PATHNAME;
    error.client_handle = e.client_handle;
    error.pathname = e.server_item_id.pathName;
    error.reason = "Unknown Pathname";
    errors.push_back(std::move(error));
}

// The error carries no path name, because an entry named by item id got none resolved.
void UnknownId(const Entry& e, std::vector<DAIS::ItemError>& errors)
{
    ZEB_COMM_NERR_LOG("Unknown Item ID: %s%s", IdText(e.server_item_id.item.resource).c_str(),
                      IdText(e.server_item_id.item.property).c_str());
    DAIS::ItemError error;
    error.err = DAIS::ERR_UNKNOWN_ITEM_ID;
    error.client_handle = e.client_handle;
    error.reason = "Unknown Item ID";
    errors.push_back(std::move(error));
}

} // namespace

// There are two phases. The first translates names in both directions with at most one call per
// kind. The second describes only the resolved entries. Example: entries [id A, path P, id B] send
// get_pathnames([A, B]) and get_ids([P]). If the path answer is ["a", ""], A is resolved, B is an
// unknown id, and P takes found[0].
void DescribeEntries(DAIS::DataAccess::Item::Home& home, std::vector<Entry>& entries,
                     std::vector<DAIS::ItemError>& errors, std::vector<DAIS::DataAccess::GroupEntry::Result>& results,
                     std::vector<const Entry*>& accepted, const SchemaTypeOf& schemaType)
{
    // Each list keeps the entry order within its kind, so the answers can be matched back by
    // position.
    std::vector<DAIS::ItemID> ids;
    std::vector<std::string> names;
    for (const Entry& e : entries) {
        if (ByItemId(e))
            ids.push_back(e.server_item_id.item);
        else
            names.push_back(e.server_item_id.pathName);
    }
    std::shared_ptr<std::vector<std::string>> paths;
    std::shared_ptr<std::vector<DAIS::ItemID>> found;
    // A kind with no entries makes no call, and its answer pointer stays null.
    if (!ids.empty())
        paths = home.get_pathnames(ids);
    if (!names.empty())
        found = home.get_ids(names);

    // Answers are taken in order per kind; an entry past the end of its
    // answer list has no answer and counts as unknown.
    ids.clear();
    accepted.clear();
    // There is one running index per kind, so mixing the two kinds in the entries does not shift
    // either answer list.
    size_t nextPath = 0;
    size_t nextId = 0;
    for (Entry& e : entries) {
        if (ByItemId(e)) {
            const size_t k = nextPath++;
            // An empty path name counts as no answer, as ReadFirstTexts gives for a refused list.
            if (!paths || k >= paths->size() || (*paths)[k].empty()) {
                UnknownId(e, errors);
                continue;
            }
            e.server_item_id.pathName = (*paths)[k];
        } else {
            const size_t k = nextId++;
            // A null resource in the returned id means the path name did not resolve.
            if (!found || k >= found->size() || GDA::DAFIdentifiers::CResourceID((*found)[k].resource).IsNull()) {
                UnknownPath(e, errors);
                continue;
            }
            e.server_item_id.item = (*found)[k];
        }
        ids.push_back(e.server_item_id.item);
        // The pointers point into entries, so they stay valid only while the caller does not
        // resize entries.
        accepted.push_back(&e);
    }
    // When nothing resolved, find_each is not called and results is left as it was.
    if (ids.empty())
        return;

    const std::shared_ptr<std::vector<DAIS::DataAccess::Item::Description>> described = home.find_each(ids);
    // Descriptions are matched to accepted entries by position. Extra descriptions are ignored,
    // and a null answer describes none.
    const size_t answered = described ? std::min(described->size(), accepted.size()) : 0;
    for (size_t i = 0; i < answered; ++i) {
        const DAIS::DataAccess::Item::Description& d = (*described)[i];
        DAIS::DataAccess::GroupEntry::Result r;
        r.client_handle = accepted[i]->client_handle;
        r.access_rights = d.accessRights;
        // The value's own type is used unless it is SV_NULL and a schemaType is given; then the
        // schema's type for the item is used.
        r.canonical_data_type = d.value.type != SV_NULL || !schemaType ? d.value.type : schemaType(d.item_id);
        results.push_back(r);
    }
    // Accepted entries the server did not describe: refused like unknown
    // ones, so that accepted and results keep one length.
    for (size_t i = answered; i < accepted.size(); ++i) {
        if (ByItemId(*accepted[i]))
            UnknownId(*accepted[i], errors);
        else
            UnknownPath(*accepted[i], errors);
    }
    // Trimming accepted to the described entries keeps it the same length as the results added
    // here.
    accepted.resize(answered);
}

// ---- the client object's describe-items hook

std::shared_ptr<DAIS::DataAccess::Session> HSDAServerImpl::InternalSession()
{
    // The client's internal-session mutex makes the check and the creation one step.
    TAVREL::SystemObjects::Lock lock(m_internalSessionMutex);
    // Made once, also when first calls race: a second creation would be
    // refused for its name.
    if (!m_internalSession)
        m_internalSession = create_data_access_session(kInternalSession);
    return m_internalSession;
}

void HSDAServerImpl::TranslateItemID(std::vector<DAIS::DataAccess::GroupEntry::Description>& entries,
                                     std::vector<DAIS::ItemError>& errors,
                                     std::vector<DAIS::DataAccess::GroupEntry::Result>& results,
                                     std::vector<const DAIS::DataAccess::GroupEntry::Description*>& accepted)
{
    const std::shared_ptr<DAIS::DataAccess::Session> session = InternalSession();
    DAIS::DataAccess::Item::Home* home = session->item_home();
    if (home == nullptr)
        throw DAIS::Server::GeneralError("Item home not available");
    // The lambda runs only for described values of type SV_NULL, so WaitForSchema is reached only
    // then. A property the schema lacks keeps SV_NULL.
    DescribeEntries(*home, entries, errors, results, accepted, [this](const DAIS::ItemID& id) -> int16_t {
        const std::shared_ptr<const HSDASchema> schema = WaitForSchema();
        const DAIS::Property::Description* p = schema->FindPropertyByID(id.property);
        return p != nullptr ? static_cast<int16_t>(p->data_type) : int16_t{SV_NULL};
    });
}

} // namespace HSDAClient
