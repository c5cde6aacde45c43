// Tree name space: nodes, branches, leaves, the root's path map and the iterators.
#include "zebutil/Tree.h"

#include <algorithm>
#include <utility>

#include "runtime/glbsem.h"
#include "runtime/slog.h"

namespace TAVREL {
namespace TreeNS {

namespace {

// Deletes the items of a child list in list order and empties it.
template <class T>
void DestroyList(std::vector<std::unique_ptr<T>>& list)
{
    // Each child is deleted here, front to back, before clear runs, so the deletion order is fixed
    // rather than left to clear. Deleting a branch runs its own destructor, which empties its
    // lists the same way, so a whole subtree goes depth first.
    for (auto& item : list)
        item.reset();
    list.clear();
}

template <class T>
const std::vector<std::unique_ptr<T>>& EmptyList()
{
    // One shared, function-local empty list per child kind. A leaf's iterators keep a pointer to
    // their list, and this one outlives every iterator.
    static const std::vector<std::unique_ptr<T>> empty;
    return empty;
}

}  // namespace

// ---------------------------------------------------------------------------
// Node

Node::Node(const std::string& name, Node* parent) : m_name(name), m_parent(parent) {}

Node::~Node() = default;

Root* Node::FindRoot()
{
    // Walks up the parent chain. The dynamic_cast gives null when the top node is not a Root, for
    // instance a branch that has not yet been added to a tree.
    Node* top = this;
    while (top->m_parent != nullptr)
        top = top->m_parent;
    return dynamic_cast<Root*>(top);
}

Root* Node::GetRoot()
{
    Root* pRoot = FindRoot();
    GS_ASSERT(pRoot);
    return pRoot;
}

void Node::AddProperty(std::unique_ptr<Property> pProperty)
{
    // The owner is set before the vector takes the property, so GetOwner is right as soon as the
    // node holds it.
    if (!GS_ASSERT(pProperty))
        return;
    pProperty->m_owner = this;
    m_properties.push_back(std::move(pProperty));
}

void Node::RemoveProperty(Property* pProperty)
{
    if (!GS_ASSERT(pProperty))
        return;
    auto it = std::find_if(m_properties.begin(), m_properties.end(),
                           [pProperty](const std::unique_ptr<Property>& p) { return p.get() == pProperty; });
    if (!GS_ASSERT_TEXT(it != m_properties.end(), "it != m_properties.end ()"))
        return;
    // Erasing the unique_ptr deletes the property; the caller's pointer dangles after this.
    m_properties.erase(it);
}

std::unique_ptr<Iterator<Property>> Node::GetPropertyIterator() const
{
    // The iterator points at m_properties itself, so it must not outlive this node.
    return std::make_unique<Iterator<Property>>(m_properties);
}

// ---------------------------------------------------------------------------
// Branch

Branch::Branch(const std::string& name, bool loaded)
    : Node(name, nullptr), m_branchesNeedLoad(!loaded), m_leafsNeedLoad(!loaded)
{
}

Branch::~Branch()
{
    // Runs while the tree is dismantled: the root's map is not touched here (the root
    // empties it first; a removed subtree was unregistered before it was deleted).
    DestroyList(m_branches);
    DestroyList(m_leafs);
}

Node* Branch::FindChild(const std::string& name)
{
    // Branches are looked up first, so a branch wins over a leaf with the same name. The base
    // FindBranch and FindLeaf give null, so the duplicate checks in AddBranch and AddLeaf only
    // catch names when a subclass overrides them.
    Node* found = FindBranch(name);
    if (found == nullptr)
        found = FindLeaf(name);
    return found;
}

Branch* Branch::FindBranch(const std::string&)
{
    return nullptr;
}

Leaf* Branch::FindLeaf(const std::string&)
{
    return nullptr;
}

template <class T>
T* Branch::Attach(std::unique_ptr<T> child, std::vector<std::unique_ptr<T>>& list)
{
    Root* pRoot = GetRoot();
    if (pRoot == nullptr)
        return nullptr;
    T* node = child.get();
    node->m_parent = this;
    // The child's path may depend on its parent chain, so it is taken once the parent is set.
    node->SetPath(node->GetPath());
    // If registering fails, child is still owned by the parameter, so the refused node is deleted
    // on return. Its parent link is cleared first.
    if (!pRoot->RegisterNode(node)) {
        node->m_parent = nullptr;
        return nullptr;
    }
    // The node joins the list only after the root's map accepted its path, so a node in a list is
    // always registered.
    list.push_back(std::move(child));
    return node;
}

Branch* Branch::AddBranch(std::unique_ptr<Branch> pBranch)
{
    if (!GS_ASSERT(pBranch))
        return nullptr;
    if (Node* found = FindChild(pBranch->GetName())) {
        const std::string text = "A duplicate node found: <" + found->GetPath() + ">";
        slog(sLogCtrl, SLOGALWAYS, __FILE__, __LINE__, "%s", text.c_str());
        // The refused pBranch is deleted when the parameter goes out of scope.
        gs_assert_failed("!\"A duplicate node found\"", __FILE__, __LINE__);
        return nullptr;
    }
    return Attach(std::move(pBranch), m_branches);
}

Leaf* Branch::AddLeaf(std::unique_ptr<Leaf> pLeaf)
{
    if (!GS_ASSERT(pLeaf))
        return nullptr;
    if (!GS_ASSERT_TEXT(FindChild(pLeaf->GetName()) == nullptr, "FindChild (name) == NULL"))
        return nullptr;
    return Attach(std::move(pLeaf), m_leafs);
}

void Branch::UnregisterChildren(Root& root)
{
    // Recursive and depth first: each branch leaves the map before its own children do.
    for (auto& branch : m_branches) {
        root.UnregisterNode(branch.get());
        branch->UnregisterChildren(root);
    }
    for (auto& leaf : m_leafs)
        root.UnregisterNode(leaf.get());
}

void Branch::RemoveBranch(Branch* pBranch)
{
    if (!GS_ASSERT(pBranch))
        return;
    auto it = std::find_if(m_branches.begin(), m_branches.end(),
                           [pBranch](const std::unique_ptr<Branch>& b) { return b.get() == pBranch; });
    if (!GS_ASSERT_TEXT(it != m_branches.end(), "it != m_branches.end ()"))
        return;
    // The node is moved out of the list first and stays alive in removed while it and its subtree
    // are unregistered. It is deleted only at the end of the function. When there is no root,
    // GetRoot has already reported an assertion and nothing is unregistered.
    std::unique_ptr<Branch> removed = std::move(*it);
    m_branches.erase(it);
    if (Root* pRoot = GetRoot()) {
        pRoot->UnregisterNode(removed.get());
        removed->UnregisterChildren(*pRoot);
    }
}

void Branch::RemoveLeaf(Leaf* pLeaf)
{
    if (!GS_ASSERT(pLeaf))
        return;
    auto it = std::find_if(m_leafs.begin(), m_leafs.end(),
                           [pLeaf](const std::unique_ptr<Leaf>& l) { return l.get() == pLeaf; });
    if (!GS_ASSERT_TEXT(it != m_leafs.end(), "it != m_leafs.end ()"))
        return;
    std::unique_ptr<Leaf> removed = std::move(*it);
    m_leafs.erase(it);
    if (Root* pRoot = GetRoot())
        pRoot->UnregisterNode(removed.get());
}

void Branch::DeleteBranches()
{
    // The deleted subtrees leave the root's map first, so no lookup can reach them.
    if (Root* pRoot = FindRoot()) {
        for (auto& branch : m_branches) {
            pRoot->UnregisterNode(branch.get());
            branch->UnregisterChildren(*pRoot);
        }
    }
    DestroyList(m_branches);
}

void Branch::DeleteLeaves()
{
    if (Root* pRoot = FindRoot()) {
        for (auto& leaf : m_leafs)
            pRoot->UnregisterNode(leaf.get());
    }
    DestroyList(m_leafs);
}

void Branch::UnloadBranches()
{
    DeleteBranches();
    // After unloading, GetBranches returns a PartialIterator over an empty list, and
    // GetBranchIterator gives null until the list is loaded again.
    m_branchesNeedLoad = true;
}

void Branch::UnloadLeaves()
{
    DeleteLeaves();
    m_leafsNeedLoad = true;
}

void Branch::Unload()
{
    UnloadBranches();
    UnloadLeaves();
}

template <class T>
std::unique_ptr<NodeIterator> Branch::MakeIterator(bool needLoad, bool& sorted)
{
    if (needLoad)
        return std::make_unique<PartialIterator<T>>(this);
    auto& list = Children<T>();
    Root* pRoot = FindRoot();
    // Sorting happens only for a complete list under a sorting root. std::string's operator<
    // compares bytes, so "B" comes before "a".
    if (pRoot != nullptr && pRoot->GetSortChildren() && !sorted) {
        // Byte order of the names (upper case before lower case); sorted once only.
        std::sort(list.begin(), list.end(),
                  [](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) { return a->m_name < b->m_name; });
        sorted = true;
    }
    return std::make_unique<FullIterator<T>>(list);
}

std::unique_ptr<NodeIterator> Branch::GetBranches()
{
    return MakeIterator<Branch>(m_branchesNeedLoad, m_branchesSorted);
}

std::unique_ptr<NodeIterator> Branch::GetLeaves()
{
    return MakeIterator<Leaf>(m_leafsNeedLoad, m_leafsSorted);
}

std::unique_ptr<Iterator<Branch>> Branch::GetBranchIterator()
{
    // The assertion is reported and null is returned while the list still needs loading.
    if (!GS_ASSERT_TEXT(!m_branchesNeedLoad,
                        "!m_branchesNeedLoad && \"New Style Iterators can only be used with fully loaded trees\""))
        return nullptr;
    return std::make_unique<Iterator<Branch>>(m_branches);
}

std::unique_ptr<Iterator<Leaf>> Branch::GetLeafIterator()
{
    if (!GS_ASSERT_TEXT(!m_leafsNeedLoad,
                        "!m_leafsNeedLoad && \"New Style Iterators can only be used with fully loaded trees\""))
        return nullptr;
    return std::make_unique<Iterator<Leaf>>(m_leafs);
}

// ---------------------------------------------------------------------------
// Leaf

Leaf::Leaf(const std::string& name) : Node(name, nullptr) {}

Leaf* Leaf::AddLeaf(std::unique_ptr<Leaf>)
{
    gs_assert_failed("!\"A leaf has no children\"", __FILE__, __LINE__);
    return nullptr;
}

Branch* Leaf::AddBranch(std::unique_ptr<Branch>)
{
    gs_assert_failed("!\"A leaf has no children\"", __FILE__, __LINE__);
    return nullptr;
}

void Leaf::RemoveLeaf(Leaf*)
{
    gs_assert_failed("it != m_leafs.end ()", __FILE__, __LINE__);
}

void Leaf::RemoveBranch(Branch*)
{
    gs_assert_failed("it != m_branches.end ()", __FILE__, __LINE__);
}

std::unique_ptr<NodeIterator> Leaf::GetBranches()
{
    // Next on this iterator returns one empty, non-null vector and then reports IsDone.
    return std::make_unique<FullIterator<Branch>>(EmptyList<Branch>());
}

std::unique_ptr<NodeIterator> Leaf::GetLeaves()
{
    return std::make_unique<FullIterator<Leaf>>(EmptyList<Leaf>());
}

std::unique_ptr<Iterator<Branch>> Leaf::GetBranchIterator()
{
    return std::make_unique<Iterator<Branch>>(EmptyList<Branch>());
}

std::unique_ptr<Iterator<Leaf>> Leaf::GetLeafIterator()
{
    return std::make_unique<Iterator<Leaf>>(EmptyList<Leaf>());
}

// ---------------------------------------------------------------------------
// Root

Root::Root(bool sortChildren) : Branch(std::string(), true), m_sortChildren(sortChildren) {}

// Clearing the map first means no entry outlives the nodes that Branch::~Branch deletes
// afterwards.
Root::~Root()
{
    // The map only points at nodes; it goes before the branch part deletes them.
    m_nodeMap.clear();
}

bool Root::RegisterNode(Node* pNode)
{
    if (!GS_ASSERT(pNode))
        return false;
    // This uses the stored m_path, not GetPath, so Attach must call SetPath first. emplace never
    // overwrites: a second node with a taken path leaves the first one and gives false.
    const bool ret = m_nodeMap.emplace(pNode->m_path, pNode).second;
    GS_ASSERT(ret);
    return ret;
}

void Root::UnregisterNode(Node* pNode)
{
    bool erased = false;
    if (pNode != nullptr) {
        auto it = m_nodeMap.find(pNode->m_path);
        // Only the entry that points at this very node is erased, so another node registered under
        // the same path stays. A null node or a missing entry reports the assertion.
        if (it != m_nodeMap.end() && it->second == pNode) {
            m_nodeMap.erase(it);
            erased = true;
        }
    }
    GS_ASSERT_TEXT(erased, "m_nodeMap.erase (pNode->GetPath ())");
}

Node* Root::FindNode(const std::string& path) const
{
    // Exact string match on the full path; the empty path finds nothing unless a node is
    // registered under it.
    auto it = m_nodeMap.find(path);
    return it == m_nodeMap.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------
// PartialIterator

template <class T>
void PartialIterator<T>::Reset()
{
    // Without a branch, the iterator is done at once and Next returns null.
    if (!GS_ASSERT(m_pBranch)) {
        m_done = true;
        return;
    }
    m_done = false;
    m_loadedExhausted = false;
    m_current = 0;
    // Snapshot of the list length. Nodes that the load hook appends later lie past m_end, so they
    // are never handed out a second time from the present part. After a new Reset they count as
    // present.
    m_end = m_pBranch->template Children<T>().size();
}

template <class T>
std::unique_ptr<NodeList> PartialIterator<T>::Next(uint32_t count)
{
    if (m_done)
        return nullptr;
    if (!GS_ASSERT(m_pBranch))
        return nullptr;
    auto result = std::make_unique<NodeList>();

    // First the children already present.
    if (!m_loadedExhausted) {
        auto& list = m_pBranch->template Children<T>();
        // The min guards against a list that shrank since Reset.
        const size_t end = std::min(m_end, list.size());
        while (result->size() < count && m_current < end)
            result->push_back(list[m_current++].get());
        if (m_current >= end)
            m_loadedExhausted = true;
    }
    // This also covers count 0, which returns an empty vector without calling the hook. Example:
    // count 5 with 3 children present hands out those 3, then asks the hook for 2.
    if (result->size() >= count)
        return result;

    // Then whatever the load hook delivers; the branch adds those nodes.
    std::vector<std::unique_ptr<T>> delivered;
    // The subtraction is at least 1 here, since result holds fewer than count nodes.
    const bool more = m_pBranch->template LoadChildren<T>(static_cast<uint32_t>(count - result->size()), delivered);
    size_t added = 0;
    for (auto& node : delivered) {
        // AddBranch and AddLeaf may refuse a node (a duplicate name or path). A refused node is
        // deleted and not counted in added.
        if (T* child = m_pBranch->template AddChild<T>(std::move(node))) {
            result->push_back(child);
            ++added;
        }
    }
    // A hook that brings nothing new ends the enumeration as well, so a caller that
    // loops until done never spins for ever.
    m_done = !more || added == 0;
    // Once done, the list is marked as needing load. Later GetBranches and GetLeaves calls
    // therefore again return a PartialIterator, and GetBranchIterator and GetLeafIterator keep
    // refusing.
    if (m_done)
        m_pBranch->template NeedLoad<T>() = true;
    return result;
}

// These explicit instantiations pair with the header's extern template declarations; Reset and
// Next are defined only in this file.
template class PartialIterator<Branch>;
template class PartialIterator<Leaf>;

}  // namespace TreeNS
}  // namespace TAVREL
