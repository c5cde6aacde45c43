// Tree name space: a tree of named branches and leaves, each with a path unique in
// its tree and a list of properties. A branch may load its children on demand through
// its load hooks; iterators hand the children out in batches.
//
// Ownership: a branch owns its child branches and leaves, a node owns its properties;
// the root's node map only points at the nodes registered under their paths. Every
// node that leaves the tree (removed, deleted or unloaded) is unregistered first, so
// the map never points at freed nodes.
//
// The tree has no locks: a caller that shares one tree between threads guards it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace TAVREL {

// One-shot iterator over a list of owned items: hands out the rest of the list once.
template <class T>
class Iterator {
public:
    using List = std::vector<std::unique_ptr<T>>;

    explicit Iterator(const List& list) : m_list(&list), m_end(list.size()) {}
    virtual ~Iterator() = default;
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;

    // Null when already consumed; otherwise a new vector with the items from the
    // current position to the end (the caller owns the vector, not the items).
    std::unique_ptr<std::vector<T*>> ToVector()
    {
        if (m_consumed)
            return nullptr;
        auto result = std::make_unique<std::vector<T*>>();
        const size_t end = std::min(m_end, m_list->size());
        for (size_t i = m_current; i < end; ++i)
            result->push_back((*m_list)[i].get());
        m_current = end;
        m_consumed = true;
        return result;
    }

private:
    const List* m_list;
    bool m_consumed = false;
    size_t m_end;
    size_t m_current = 0;
};

namespace TreeNS {

class Node;
class Branch;
class Leaf;
class Root;

using NodeList = std::vector<Node*>;
using BranchList = std::vector<std::unique_ptr<Branch>>;
using LeafList = std::vector<std::unique_ptr<Leaf>>;

// Base of the properties a node owns.
class Property {
public:
    Property() = default;
    virtual ~Property() = default;
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    Node* GetOwner() const { return m_owner; }

private:
    friend class Node;
    Node* m_owner = nullptr;
};

// Hands out the children of one branch in batches.
class NodeIterator {
public:
    NodeIterator() = default;
    virtual ~NodeIterator() = default;
    NodeIterator(const NodeIterator&) = delete;
    NodeIterator& operator=(const NodeIterator&) = delete;

    // True when the iterator has nothing more to give.
    virtual bool IsDone() const = 0;
    // Starts again from the first child.
    virtual void Reset() = 0;
    // Null when done; otherwise a new vector (the caller owns it, not the nodes) with at
    // most count further children in list order.
    virtual std::unique_ptr<NodeList> Next(uint32_t count) = 0;
};

class Node {
public:
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The node's path, unique in its tree.
    virtual std::string GetPath() const = 0;

    // Child operations; every node kind answers them (a leaf has no children).
    virtual void Unload() = 0;
    virtual void UnloadBranches() = 0;
    virtual void UnloadLeaves() = 0;
    // Adds the child and returns it, or null when refused (the refused node is deleted).
    virtual Leaf* AddLeaf(std::unique_ptr<Leaf> pLeaf) = 0;
    virtual Branch* AddBranch(std::unique_ptr<Branch> pBranch) = 0;
    // Removes the child from the tree and deletes it with its subtree.
    virtual void RemoveLeaf(Leaf* pLeaf) = 0;
    virtual void RemoveBranch(Branch* pBranch) = 0;
    virtual void DeleteBranches() = 0;
    virtual void DeleteLeaves() = 0;
    // Batch iterators over the children (the caller owns them).
    virtual std::unique_ptr<NodeIterator> GetBranches() = 0;
    virtual std::unique_ptr<NodeIterator> GetLeaves() = 0;
    // One-shot iterators over fully loaded child lists; null while a list still needs loading.
    virtual std::unique_ptr<Iterator<Branch>> GetBranchIterator() = 0;
    virtual std::unique_ptr<Iterator<Leaf>> GetLeafIterator() = 0;
    // Child lookup by name; null unless a subclass supplies it.
    virtual Branch* FindBranch(const std::string& name) = 0;
    virtual Leaf* FindLeaf(const std::string& name) = 0;

    std::string GetName() const { return m_name; }
    Node* GetParent() const { return m_parent; }
    void SetPath(const std::string& path) { m_path = path; }

    // The root at the top of the parent chain; null (and an assertion) when the top
    // node is not a root.
    Root* GetRoot();

    // The node takes the property and becomes its owner.
    void AddProperty(std::unique_ptr<Property> pProperty);
    // Removes the property and deletes it.
    void RemoveProperty(Property* pProperty);
    std::unique_ptr<Iterator<Property>> GetPropertyIterator() const;

protected:
    Node(const std::string& name, Node* parent);

    // The path stored when the node was added to its parent.
    const std::string& GetStoredPath() const { return m_path; }

private:
    friend class Branch;
    friend class Root;

    // The top of the parent chain as a root, or null; no assertion.
    Root* FindRoot();

    std::string m_name;
    Node* m_parent;
    std::string m_path;
    std::vector<std::unique_ptr<Property>> m_properties;
};

template <class T>
class FullIterator;
template <class T>
class PartialIterator;

class Branch : public Node {
public:
    Branch(const std::string& name, bool loaded);
    ~Branch() override;

    void Unload() override;
    void UnloadBranches() override;
    void UnloadLeaves() override;
    Leaf* AddLeaf(std::unique_ptr<Leaf> pLeaf) override;
    Branch* AddBranch(std::unique_ptr<Branch> pBranch) override;
    void RemoveLeaf(Leaf* pLeaf) override;
    void RemoveBranch(Branch* pBranch) override;
    void DeleteBranches() override;
    void DeleteLeaves() override;
    std::unique_ptr<NodeIterator> GetBranches() override;
    std::unique_ptr<NodeIterator> GetLeaves() override;
    std::unique_ptr<Iterator<Branch>> GetBranchIterator() override;
    std::unique_ptr<Iterator<Leaf>> GetLeafIterator() override;
    Branch* FindBranch(const std::string& name) override;
    Leaf* FindLeaf(const std::string& name) override;

    // FindBranch, or FindLeaf when that gives null.
    Node* FindChild(const std::string& name);

protected:
    // Load hooks of a lazily loading branch. count (at least 1) is the number of further
    // children wanted; the hook may append new, parentless nodes to out (empty on entry),
    // which the branch then adds. Returns true while more children may follow, false
    // when the list is complete.
    virtual bool LoadLeaves(uint32_t count, LeafList& out) = 0;
    virtual bool LoadBranches(uint32_t count, BranchList& out) = 0;

private:
    template <class T>
    friend class PartialIterator;

    template <class T>
    std::vector<std::unique_ptr<T>>& Children()
    {
        if constexpr (std::is_same_v<T, Branch>)
            return m_branches;
        else
            return m_leafs;
    }
    template <class T>
    bool& NeedLoad()
    {
        if constexpr (std::is_same_v<T, Branch>)
            return m_branchesNeedLoad;
        else
            return m_leafsNeedLoad;
    }
    template <class T>
    bool LoadChildren(uint32_t count, std::vector<std::unique_ptr<T>>& out)
    {
        if constexpr (std::is_same_v<T, Branch>)
            return LoadBranches(count, out);
        else
            return LoadLeaves(count, out);
    }
    template <class T>
    T* AddChild(std::unique_ptr<T> child)
    {
        if constexpr (std::is_same_v<T, Branch>)
            return AddBranch(std::move(child));
        else
            return AddLeaf(std::move(child));
    }

    // Common part of AddBranch and AddLeaf once the argument checks passed.
    template <class T>
    T* Attach(std::unique_ptr<T> child, std::vector<std::unique_ptr<T>>& list);
    template <class T>
    std::unique_ptr<NodeIterator> MakeIterator(bool needLoad, bool& sorted);
    // Unregisters every node below this branch from root.
    void UnregisterChildren(Root& root);

    BranchList m_branches;
    LeafList m_leafs;
    bool m_branchesNeedLoad;
    bool m_leafsNeedLoad;
    bool m_branchesSorted = false;
    bool m_leafsSorted = false;
};

// Base of the leaves; a leaf has no children: its child lookups give null, its
// enumerations nothing, and adding or removing children fails an assertion.
class Leaf : public Node {
public:
    explicit Leaf(const std::string& name);

    void Unload() override {}
    void UnloadBranches() override {}
    void UnloadLeaves() override {}
    Leaf* AddLeaf(std::unique_ptr<Leaf> pLeaf) override;
    Branch* AddBranch(std::unique_ptr<Branch> pBranch) override;
    void RemoveLeaf(Leaf* pLeaf) override;
    void RemoveBranch(Branch* pBranch) override;
    void DeleteBranches() override {}
    void DeleteLeaves() override {}
    std::unique_ptr<NodeIterator> GetBranches() override;
    std::unique_ptr<NodeIterator> GetLeaves() override;
    std::unique_ptr<Iterator<Branch>> GetBranchIterator() override;
    std::unique_ptr<Iterator<Leaf>> GetLeafIterator() override;
    Branch* FindBranch(const std::string&) override { return nullptr; }
    Leaf* FindLeaf(const std::string&) override { return nullptr; }
};

// The top node of a tree: maps every registered path to its node.
class Root : public Branch {
public:
    explicit Root(bool sortChildren);
    ~Root() override;

    std::string GetPath() const override { return std::string(); }

    // Registers the node under its path; false (and an assertion) when the path is taken.
    virtual bool RegisterNode(Node* pNode);
    // Removes the node's entry; an assertion when the node is not registered.
    void UnregisterNode(Node* pNode);
    // The node registered under path, or null.
    Node* FindNode(const std::string& path) const;

    bool GetSortChildren() const { return m_sortChildren; }

private:
    std::map<std::string, Node*> m_nodeMap;
    bool m_sortChildren;
};

// Iterator over a list that is complete.
template <class T>
class FullIterator : public NodeIterator {
public:
    explicit FullIterator(const std::vector<std::unique_ptr<T>>& list) : m_list(&list), m_end(list.size()) {}

    bool IsDone() const override { return m_done; }
    void Reset() override
    {
        m_done = false;
        m_current = 0;
    }
    std::unique_ptr<NodeList> Next(uint32_t count) override
    {
        if (m_done)
            return nullptr;
        auto result = std::make_unique<NodeList>();
        // The list may have shrunk since construction; never read past its end.
        const size_t end = std::min(m_end, m_list->size());
        while (result->size() < count && m_current < end)
            result->push_back((*m_list)[m_current++].get());
        if (m_current >= end)
            m_done = true;
        return result;
    }

private:
    const std::vector<std::unique_ptr<T>>* m_list;
    bool m_done = false;
    size_t m_current = 0;
    size_t m_end;
};

// Iterator over a list that still needs loading: hands out the children present, then
// asks the branch's load hook for more.
template <class T>
class PartialIterator : public NodeIterator {
public:
    explicit PartialIterator(Branch* pBranch) : m_pBranch(pBranch) { Reset(); }

    bool IsDone() const override { return m_done; }
    void Reset() override;
    std::unique_ptr<NodeList> Next(uint32_t count) override;

private:
    Branch* m_pBranch;
    bool m_loadedExhausted = false;
    bool m_done = false;
    size_t m_current = 0;
    size_t m_end = 0;
};

// Defined in the implementation for both child kinds.
extern template class PartialIterator<Branch>;
extern template class PartialIterator<Leaf>;

}  // namespace TreeNS
}  // namespace TAVREL
