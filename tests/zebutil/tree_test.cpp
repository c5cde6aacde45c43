// Tree name space: enumeration order, batching, lazy loading, the root's path map
// and the assertions on broken preconditions.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "assert_guard.h"
#include "zebutil/Tree.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_tree_test {

using namespace TAVREL::TreeNS;

namespace {

std::string ChildPath(const Node& node)
{
    // Joins the parent's path and the node's name with "/", so child "n1" of root branch "b" gets
    // "/b/n1", as the tests below expect; a node without a parent gets its bare name.
    return node.GetParent() ? node.GetParent()->GetPath() + "/" + node.GetName() : node.GetName();
}

class TestLeaf : public Leaf {
public:
    explicit TestLeaf(const std::string& name) : Leaf(name) {}
    std::string GetPath() const override { return ChildPath(*this); }
};

// A branch whose load hooks hand out scripted batches; each batch names the nodes to
// deliver and the hook's result.
class TestBranch : public Branch {
public:
    // One scripted hook call: the names to build, and the value the hook returns (true meaning
    // more may follow).
    struct Batch {
        std::vector<std::string> names;
        bool more;
    };

    // With loaded false the branch still counts as needing loading, so its iterators call the load
    // hooks once the added children run out.
    explicit TestBranch(const std::string& name, bool loaded = true) : Branch(name, loaded) {}
    std::string GetPath() const override { return ChildPath(*this); }

    // Consumed front to back, one batch per hook call.
    std::deque<Batch> branchBatches;
    std::deque<Batch> leafBatches;
    // Counts each hook call, so tests can prove a hook was asked, or was never asked.
    int branchHookCalls = 0;
    int leafHookCalls = 0;
    // When set, an exhausted script answers true with nothing (the mapped name spaces' hooks).
    bool endlessEmpty = false;

protected:
    // Builds a loaded TestBranch for each scripted name and pushes it onto out; the tree itself
    // sets parent and registration (checked in the tests).
    bool LoadBranches(uint32_t count, BranchList& out) override
    {
        ++branchHookCalls;
        return Deliver(branchBatches, count,
                       [&](const std::string& n) { out.push_back(std::make_unique<TestBranch>(n)); });
    }
    bool LoadLeaves(uint32_t count, LeafList& out) override
    {
        ++leafHookCalls;
        return Deliver(leafBatches, count, [&](const std::string& n) { out.push_back(std::make_unique<TestLeaf>(n)); });
    }

private:
    template <class F>
    bool Deliver(std::deque<Batch>& script, uint32_t count, F make)
    {
        // A hook must never be asked for zero nodes; Next(0) is shown below not to reach it.
        EXPECT_GE(count, 1u);
        // An exhausted script ends loading with false, or with endlessEmpty answers "more" while
        // delivering nothing.
        if (script.empty())
            return endlessEmpty;
        // Copied, not referenced, since pop_front destroys the front element.
        Batch batch = script.front();
        script.pop_front();
        for (const auto& n : batch.names)
            make(n);
        return batch.more;
    }
};

// A branch with child lookup by name, which turns on the duplicate checks.
class NamedBranch : public TestBranch {
public:
    explicit NamedBranch(const std::string& name) : TestBranch(name) {}
    // A linear scan through the new-style iterator, which works only because this branch is built
    // fully loaded.
    Branch* FindBranch(const std::string& name) override
    {
        auto all = GetBranchIterator()->ToVector();
        for (Branch* b : *all)
            if (b->GetName() == name)
                return b;
        return nullptr;
    }
    // The duplicate-leaf case below shows that adding a leaf named like an existing branch ("x")
    // is refused too.
    Leaf* FindLeaf(const std::string& name) override
    {
        auto all = GetLeafIterator()->ToVector();
        for (Leaf* l : *all)
            if (l->GetName() == name)
                return l;
        return nullptr;
    }
};

class TestRoot : public Root {
public:
    // With sortChildren the root sorts its children once, at the first enumeration, as the tests
    // below show.
    explicit TestRoot(bool sortChildren = false) : Root(sortChildren) {}

protected:
    // The root's hooks load nothing, so every child comes from AddBranch or AddLeaf.
    bool LoadBranches(uint32_t, BranchList&) override { return false; }
    bool LoadLeaves(uint32_t, LeafList&) override { return false; }
};

class CountedProperty : public Property {
public:
    // The destructor bumps the shared counter, which lets a test count how many properties their
    // owner deleted.
    explicit CountedProperty(int* deleted) : m_deleted(deleted) {}
    ~CountedProperty() override { ++*m_deleted; }

private:
    int* m_deleted;
};

// Picks AddBranch or AddLeaf at compile time by whether T derives from Branch, and casts the base
// pointer back to T; a refused add stays null.
template <class T>
T* AddTo(Branch& parent, const std::string& name)
{
    if constexpr (std::is_base_of_v<Branch, T>)
        return static_cast<T*>(parent.AddBranch(std::make_unique<T>(name)));
    else
        return static_cast<T*>(parent.AddLeaf(std::make_unique<T>(name)));
}

std::vector<std::string> Names(const NodeList& nodes)
{
    std::vector<std::string> names;
    for (const Node* n : nodes)
        names.push_back(n->GetName());
    return names;
}

// Every child an iterator gives, in batches of count, until it is done (bounded).
std::vector<std::string> Drain(NodeIterator& it, uint32_t count)
{
    // At most 100 rounds, so an iterator that never ends fails the check below instead of hanging
    // the test.
    std::vector<std::string> names;
    for (int guard = 0; guard < 100 && !it.IsDone(); ++guard) {
        auto batch = it.Next(count);
        if (!batch)
            break;
        for (const auto& n : Names(*batch))
            names.push_back(n);
    }
    EXPECT_TRUE(it.IsDone());
    return names;
}

}  // namespace

// Byte order puts upper case before lower case: "Alpha" < "alpha" < "beta". Two roots are used so
// that branches and leaves are each sorted on their own.
TEST(Tree, SortedRootEnumeratesByByteOrderOnceAndAppendsLaterChildren)
{
    TestRoot root(true);
    TestRoot leafRoot(true);
    for (const char* n : {"beta", "Alpha", "alpha"}) {
        AddTo<TestBranch>(root, n);
        AddTo<TestLeaf>(leafRoot, n);
    }
    auto branches = root.GetBranches();
    EXPECT_EQ(Drain(*branches, 10), (std::vector<std::string>{"Alpha", "alpha", "beta"}));
    auto leaves = leafRoot.GetLeaves();
    EXPECT_EQ(Drain(*leaves, 10), (std::vector<std::string>{"Alpha", "alpha", "beta"}));

    // Sorted once only: a child added afterwards comes last.
    AddTo<TestBranch>(root, "Beta");
    // A fresh iterator is taken after the add; the one already drained is done.
    branches = root.GetBranches();
    EXPECT_EQ(Drain(*branches, 10), (std::vector<std::string>{"Alpha", "alpha", "beta", "Beta"}));
}

TEST(Tree, UnsortedRootEnumeratesInInsertionOrder)
{
    TestRoot root(false);
    for (const char* n : {"beta", "Alpha", "alpha"})
        AddTo<TestBranch>(root, n);
    auto it = root.GetBranches();
    EXPECT_EQ(Drain(*it, 10), (std::vector<std::string>{"beta", "Alpha", "alpha"}));
    // Reset rewinds to the first child; batches of 2 must give the same order.
    it->Reset();
    EXPECT_EQ(Drain(*it, 2), (std::vector<std::string>{"beta", "Alpha", "alpha"}));
}

TEST(Tree, NextHandsOutBatchesAndEndsWithNull)
{
    struct Case {
        int children;
        std::vector<size_t> batches;  // sizes of the vectors Next(2) gives before the null
        std::vector<bool> doneAfter;  // IsDone after each of them
    };
    // Three children give 2 then 1; two give one full batch; none give one empty vector, and each
    // list is done after its last batch.
    const Case cases[] = {
        {3, {2, 1}, {false, true}},
        {2, {2}, {true}},
        {0, {0}, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.children << " children");
        TestRoot root;
        auto* branch = AddTo<TestBranch>(root, "b");
        for (int i = 0; i < c.children; ++i)
            AddTo<TestBranch>(*branch, "c" + std::to_string(i));
        auto it = branch->GetBranches();
        for (size_t i = 0; i < c.batches.size(); ++i) {
            auto batch = it->Next(2);
            ASSERT_TRUE(batch);
            EXPECT_EQ(batch->size(), c.batches[i]);
            EXPECT_EQ(it->IsDone(), c.doneAfter[i]);
        }
        // Once done, Next answers null rather than an empty vector.
        EXPECT_EQ(it->Next(2), nullptr);
        it->Reset();
        EXPECT_FALSE(it->IsDone());
        EXPECT_EQ(Drain(*it, 10).size(), static_cast<size_t>(c.children));
    }
}

TEST(Tree, NextWithCountZeroGivesNothingAndAsksNoHook)
{
    TestRoot root;
    auto* loaded = AddTo<TestBranch>(root, "loaded");
    AddTo<TestBranch>(*loaded, "x");
    auto it = loaded->GetBranches();
    // Count 0 gives a non-null empty vector and does not advance the iterator.
    auto batch = it->Next(0);
    ASSERT_TRUE(batch);
    EXPECT_TRUE(batch->empty());
    EXPECT_FALSE(it->IsDone());

    // Unloaded, with a scripted "y" that must stay undelivered: the hook count below stays 0.
    auto* lazy = root.AddBranch(std::make_unique<TestBranch>("lazy", false));
    auto* lazyBranch = static_cast<TestBranch*>(lazy);
    lazyBranch->branchBatches = {{{"y"}, false}};
    auto lazyIt = lazy->GetBranches();
    batch = lazyIt->Next(0);
    ASSERT_TRUE(batch);
    EXPECT_TRUE(batch->empty());
    EXPECT_FALSE(lazyIt->IsDone());
    EXPECT_EQ(lazyBranch->branchHookCalls, 0);
}

TEST(Tree, LoadHookNodesAreAddedWithParentPathAndRegistration)
{
    TestRoot root;
    // Unloaded, yet holding an added child "present"; hook nodes come after the added ones.
    auto* branch = static_cast<TestBranch*>(root.AddBranch(std::make_unique<TestBranch>("b", false)));
    ASSERT_TRUE(branch);
    AddTo<TestBranch>(*branch, "present");
    branch->branchBatches = {{{"n1", "n2"}, false}};
    branch->leafBatches = {{{"l1"}, false}};

    auto it = branch->GetBranches();
    // One Next(5) gives "present" plus both hook names from a single hook call, whose batch said
    // no more follow.
    auto batch = it->Next(5);
    ASSERT_TRUE(batch);
    EXPECT_EQ(Names(*batch), (std::vector<std::string>{"present", "n1", "n2"}));
    EXPECT_TRUE(it->IsDone());
    EXPECT_EQ(branch->branchHookCalls, 1);
    // Hook-delivered nodes get this branch as parent and are entered into the root's path map,
    // just like added ones.
    for (Node* n : *batch) {
        EXPECT_EQ(n->GetParent(), branch);
        EXPECT_EQ(n->GetPath(), "/b/" + n->GetName());
        EXPECT_EQ(root.FindNode("/b/" + n->GetName()), n);
    }

    auto leaves = branch->GetLeaves();
    batch = leaves->Next(5);
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->size(), 1u);
    EXPECT_EQ((*batch)[0]->GetParent(), branch);
    EXPECT_EQ(root.FindNode("/b/l1"), (*batch)[0]);

    // The list still counts as needing loading: new-style iterators stay refused.
    holtar_test::AssertCounter asserts;
    // A branch built unloaded still counts as unloaded after its hooks have run.
    EXPECT_EQ(branch->GetBranchIterator(), nullptr);
    EXPECT_EQ(asserts.failures(), 1);
    EXPECT_NE(asserts.last().find("New Style Iterators can only be used with fully loaded trees"), std::string::npos);
}

TEST(Tree, HookBatchesContinueUntilTheHookEnds)
{
    TestRoot root;
    auto* branch = static_cast<TestBranch*>(root.AddBranch(std::make_unique<TestBranch>("b", false)));
    // Drain asks for 2 at a time; each hook call yields one scripted batch, and the third call's
    // false ends the list after "d".
    branch->branchBatches = {{{"a"}, true}, {{"b", "c"}, true}, {{"d"}, false}};
    auto it = branch->GetBranches();
    EXPECT_EQ(Drain(*it, 2), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(branch->branchHookCalls, 3);
}

TEST(Tree, HookThatDeliversNothingEndsTheIteration)
{
    // The mapped name spaces' hooks answer "more may follow" but deliver nothing.
    TestRoot root;
    auto* branch = static_cast<TestBranch*>(root.AddBranch(std::make_unique<TestBranch>("b", false)));
    branch->endlessEmpty = true;
    AddTo<TestBranch>(*branch, "present");
    AddTo<TestLeaf>(*branch, "leaf");

    // Count 1 gives "present"; the next hook call answers true with nothing, which ends the
    // iteration after a single call.
    auto it = branch->GetBranches();
    EXPECT_EQ(Drain(*it, 1), (std::vector<std::string>{"present"}));
    EXPECT_EQ(it->Next(1), nullptr);
    EXPECT_EQ(branch->branchHookCalls, 1);

    // The leaf hook behaves the same way: one call, and only the added leaf.
    auto leaves = branch->GetLeaves();
    EXPECT_EQ(Drain(*leaves, 10), (std::vector<std::string>{"leaf"}));
    EXPECT_EQ(branch->leafHookCalls, 1);
}

TEST(Tree, FindNodeFollowsAddRemoveDeleteAndUnload)
{
    holtar_test::AssertCounter asserts;
    TestRoot root;
    auto* a = AddTo<TestBranch>(root, "a");
    auto* ab = AddTo<TestBranch>(*a, "b");
    auto* abc = AddTo<TestLeaf>(*ab, "c");
    auto* ad = AddTo<TestLeaf>(*a, "d");
    ASSERT_TRUE(a && ab && abc && ad);
    EXPECT_EQ(root.FindNode("/a"), a);
    EXPECT_EQ(root.FindNode("/a/b"), ab);
    EXPECT_EQ(root.FindNode("/a/b/c"), abc);
    EXPECT_EQ(root.FindNode("/a/d"), ad);
    EXPECT_EQ(root.FindNode("/nothing"), nullptr);

    // Removing a branch takes its whole subtree out of the map.
    a->RemoveBranch(ab);
    EXPECT_EQ(root.FindNode("/a/b"), nullptr);
    EXPECT_EQ(root.FindNode("/a/b/c"), nullptr);
    a->RemoveLeaf(ad);
    EXPECT_EQ(root.FindNode("/a/d"), nullptr);

    // Unloading deletes the children and unregisters every one of them, at any depth.
    auto* e = AddTo<TestBranch>(*a, "e");
    AddTo<TestBranch>(*e, "f");
    AddTo<TestLeaf>(*e, "g");
    AddTo<TestLeaf>(*a, "h");
    // Deletes e, f, g and h, while a itself stays registered.
    a->Unload();
    for (const char* path : {"/a/e", "/a/e/f", "/a/e/g", "/a/h"})
        EXPECT_EQ(root.FindNode(path), nullptr) << path;
    EXPECT_EQ(root.FindNode("/a"), a);

    // The freed paths can be registered again by new nodes.
    auto* e2 = AddTo<TestBranch>(*a, "e");
    ASSERT_NE(e2, nullptr);
    EXPECT_EQ(root.FindNode("/a/e"), e2);

    // Deleting the root's children empties the map.
    root.DeleteBranches();
    EXPECT_EQ(root.FindNode("/a"), nullptr);
    EXPECT_EQ(root.FindNode("/a/e"), nullptr);
    EXPECT_EQ(asserts.failures(), 0);
}

TEST(Tree, BrokenPreconditionsAssertAndChangeNothing)
{
    holtar_test::AssertCounter asserts;
    TestRoot root;
    auto* named = AddTo<NamedBranch>(root, "n");
    auto* child = AddTo<TestBranch>(*named, "x");
    AddTo<TestLeaf>(*named, "y");
    TestRoot otherRoot;
    auto* stranger = AddTo<TestBranch>(otherRoot, "s");

    // act returns true when the tree was left as it was; assertion is the text of the one
    // assertion expected.
    struct Case {
        const char* what;
        std::function<bool()> act;  // true when the tree was left as it was
        const char* assertion;
    };
    const Case cases[] = {
        {"remove a branch that is not a child",
         [&] {
             // stranger belongs to otherRoot and must stay registered there.
             named->RemoveBranch(stranger);
             return otherRoot.FindNode("/s") == stranger;
         },
         "it != m_branches.end ()"},
        {"remove a null branch",
         [&] {
             named->RemoveBranch(nullptr);
             return true;
         },
         "pBranch"},
        {"duplicate branch name",
         [&] { return named->AddBranch(std::make_unique<TestBranch>("x")) == nullptr && root.FindNode("/n/x") == child; },
         "!\"A duplicate node found\""},
        {"duplicate leaf name",
         [&] { return named->AddLeaf(std::make_unique<TestLeaf>("x")) == nullptr && root.FindNode("/n/x") == child; },
         "FindChild (name) == NULL"},
        {"path already registered",
         [&] {
             // The path "/n" is already taken by branch n, so leaf "n" is refused and the root
             // gains no leaf.
             return root.AddLeaf(std::make_unique<TestLeaf>("n")) == nullptr && root.FindNode("/n") == named &&
                    root.GetLeafIterator()->ToVector()->empty();
         },
         "ret"},
        {"branch outside any root",
         [&] {
             // A branch that is not under any root cannot take children.
             TestBranch detached("d");
             return detached.AddBranch(std::make_unique<TestBranch>("e")) == nullptr;
         },
         "pRoot"},
    };
    // Each case must raise exactly one assertion, with the expected text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = asserts.failures();
        EXPECT_TRUE(c.act());
        EXPECT_EQ(asserts.failures(), before + 1);
        EXPECT_EQ(asserts.last(), c.assertion);
    }
    // After all the refusals, named still holds only "x".
    auto it = named->GetBranches();
    EXPECT_EQ(Drain(*it, 10), (std::vector<std::string>{"x"}));
}

TEST(Tree, IteratorToVectorGivesTheRestOnce)
{
    TestRoot root;
    AddTo<TestLeaf>(root, "a");
    AddTo<TestLeaf>(root, "b");
    auto it = root.GetLeafIterator();
    ASSERT_TRUE(it);
    // ToVector hands out every remaining child; afterwards nothing is left, so later calls give
    // null.
    auto all = it->ToVector();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 2u);
    EXPECT_EQ(it->ToVector(), nullptr);
    EXPECT_EQ(it->ToVector(), nullptr);
}

TEST(Tree, PropertiesAreOwnedByTheirNode)
{
    int deleted = 0;
    {
        TestRoot root;
        auto* a = AddTo<TestBranch>(root, "a");
        auto p1 = std::make_unique<CountedProperty>(&deleted);
        Property* first = p1.get();
        // AddProperty takes ownership and makes the node the property's owner.
        a->AddProperty(std::move(p1));
        a->AddProperty(std::make_unique<CountedProperty>(&deleted));
        EXPECT_EQ(first->GetOwner(), a);

        // Removing deletes the property, which bumps the counter to 1.
        a->RemoveProperty(first);
        EXPECT_EQ(deleted, 1);
        auto props = a->GetPropertyIterator()->ToVector();
        ASSERT_TRUE(props);
        EXPECT_EQ(props->size(), 1u);

        holtar_test::AssertCounter asserts;
        // The property is gone: removing it again asserts and deletes nothing.
        a->RemoveProperty(first);
        EXPECT_EQ(asserts.last(), "it != m_properties.end ()");
        EXPECT_EQ(deleted, 1);
    }
    // The remaining property was deleted along with its node when the root went out of scope.
    EXPECT_EQ(deleted, 2);
}

}  // namespace file_tree_test
