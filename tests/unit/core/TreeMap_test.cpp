/*
 * Tests the red-black tree, the hashed tree map built on it and the parameter store, all through
 * the C core API. checkSubtree walks a tree recursively to verify the red-black rules. checkTree
 * builds one tree from a key list, verifies it, checks that each key finds its own parameter, and
 * releases the tree. The tests feed it ascending, descending and shuffled keys. The other tests
 * cover duplicate keys, rejected arguments, the hash and bucket arithmetic, extraction from a
 * bucket, and the three store kinds, whose allocations must all be returned.
 */
#include "caldrix/core/TreeMap.h"

#include "caldrix/core/caldrix_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks order, parent links, no red node with a red child and one black height on every
// path; returns that black height.
int checkSubtree(const CX_RBTREE_NODE* node, const CX_RBTREE_NODE* parent, const char* low, const char* high)
{
    // An empty child counts as one black leaf, so a lone black node reports a black height of 2.
    if (!node) {
        return 1;
    }
    EXPECT_EQ(node->parent, parent);
    if (low) {
        EXPECT_GT(std::strcmp(node->key, low), 0);
    }
    if (high) {
        EXPECT_LT(std::strcmp(node->key, high), 0);
    }
    if (node->color == CX_RB_RED) {
        EXPECT_EQ(rbtree_color_of(node->left), CX_RB_BLACK) << node->key;
        EXPECT_EQ(rbtree_color_of(node->right), CX_RB_BLACK) << node->key;
    }
    // The node's key becomes the exclusive upper bound of its left subtree and the lower bound of
    // its right subtree. Strict order is therefore checked against every ancestor, not only the
    // parent.
    int left = checkSubtree(node->left, node, low, node->key);
    int right = checkSubtree(node->right, node, node->key, high);
    EXPECT_EQ(left, right) << node->key;
    return left + (node->color == CX_RB_BLACK ? 1 : 0);
}

void checkTree(const std::vector<std::string>& keys)
{
    CX_RBTREE_NODE* root = rbtree_init();
    // The vector is sized before any insert, so the element addresses handed to the tree as
    // parameters never move, and find is expected to return exactly those addresses.
    std::vector<int> params(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(rbtree_insert(&root, &params[i], keys[i].c_str()), CX_TREE_INSERTED) << keys[i];
    }
    EXPECT_EQ(root->color, CX_RB_BLACK);
    checkSubtree(root, nullptr, nullptr, nullptr);
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(rbtree_find(root, keys[i].c_str()), &params[i]) << keys[i];
    }
    EXPECT_EQ(rbtree_find(root, "absent key"), nullptr);
    rbtree_release(root);
}

TEST(CoreRedBlackTree, InvariantsHoldForAscendingAndRandomKeys)
{
    std::vector<std::string> keys;
    for (int i = 0; i < 1000; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "k%06d", i);
        keys.push_back(key);
    }
    checkTree(keys);
    std::reverse(keys.begin(), keys.end());
    checkTree(keys);
    // A fixed seed keeps the five shuffled orders the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(24);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(keys.begin(), keys.end(), random);
        checkTree(keys);
    }
}

TEST(CoreRedBlackTree, DuplicateReplacesAndBadArgumentsFail)
{
    CX_RBTREE_NODE* root = rbtree_init();
    int first = 1, second = 2;
    EXPECT_EQ(rbtree_find(root, "a"), nullptr);
    EXPECT_EQ(rbtree_insert(&root, &first, "a"), CX_TREE_INSERTED);
    // A second insert of an existing key reports a replacement, and the key then finds the newer
    // parameter.
    EXPECT_EQ(rbtree_insert(&root, &second, "a"), CX_TREE_REPLACED);
    EXPECT_EQ(rbtree_find(root, "a"), &second);
    EXPECT_EQ(rbtree_insert(&root, nullptr, "b"), CX_TREE_FAILED);
    EXPECT_EQ(rbtree_insert(&root, &first, nullptr), CX_TREE_FAILED);
    EXPECT_EQ(rbtree_insert(nullptr, &first, "b"), CX_TREE_FAILED);
    // With a null node, the fix-up is expected to return 1.
    EXPECT_EQ(rbtree_Fix_tree(&root, nullptr), 1);
    // Byte-wise unsigned order: a high byte sorts after ASCII.
    EXPECT_EQ(rbtree_insert(&root, &first, "\xC3\xA9"), CX_TREE_INSERTED);
    EXPECT_EQ(rbtree_insert(&root, &second, "z"), CX_TREE_INSERTED);
    checkSubtree(root, nullptr, nullptr, nullptr);
    rbtree_release(root);
}

TEST(CoreTreeMap, HashAndBuckets)
{
    EXPECT_EQ(cx_treemap_hash(""), 0u);
    // Each byte is folded in as hash times 31 plus the byte: 97 * 31 + 98 gives 3105.
    EXPECT_EQ(cx_treemap_hash("ab"), 97u * 31u + 98u);
    // Bytes above 0x7F count as negative: "\xFF" is -1.
    EXPECT_EQ(cx_treemap_hash("\xFF"), 0xFFFFFFFFu);
    // The bucket is expected to be the hash modulo 1000, here 4294967295 % 1000, which is 295.
    EXPECT_EQ(cx_treemap_slot_of("\xFF"), 0xFFFFFFFFu % 1000u);

    CX_TREEMAP* map = cx_treemap_init();
    int a = 1, b = 2;
    // "Aa" and "BB" share a hash, so a bucket.
    ASSERT_EQ(cx_treemap_slot_of("Aa"), cx_treemap_slot_of("BB"));
    EXPECT_EQ(cx_treemap_set(map, &a, "Aa"), CX_TREE_INSERTED);
    EXPECT_EQ(cx_treemap_set(map, &b, "BB"), CX_TREE_INSERTED);
    EXPECT_EQ(cx_treemap_get(map, "Aa"), &a);
    EXPECT_EQ(cx_treemap_get(map, "BB"), &b);
    EXPECT_EQ(cx_treemap_get(map, "Ab"), nullptr);
    // found starts non-null, so the miss below proves that a failed extraction sets it to null.
    void* found = &a;
    // Extraction returns 0 on success and hands back the parameter stored for the key.
    EXPECT_EQ(cx_treemap_extract_node(map, cx_treemap_slot_of("BB"), "BB", &found), 0);
    EXPECT_EQ(found, &b);
    EXPECT_EQ(cx_treemap_extract_node(map, cx_treemap_slot_of("zz"), "zz", &found), CX_TREE_NOT_FOUND);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(cx_treemap_extract_node(nullptr, 0, "zz", &found), CX_TREE_FAILED);
    EXPECT_EQ(cx_treemap_set(nullptr, &a, "x"), CX_TREE_FAILED);
    EXPECT_EQ(cx_treemap_set(map, &a, nullptr), CX_TREE_FAILED);
    cx_treemap_deallocate(map);
    cx_treemap_deallocate(nullptr);
}

TEST(CoreParamStore, KindsPutAndGet)
{
    // The memory counter is read first, so the final check shows that destroying the three stores
    // returns every allocation they made.
    size_t before = cx_mem_report(false);
    int p1 = 1, p2 = 2;
    CX_PARAM_STORE* named = nullptr;
    ASSERT_EQ(cx_param_store_create(CX_PARAMS_NAMED, &named), 0);
    EXPECT_EQ(cx_param_store_put(named, &p1, 0, "a"), CX_TREE_INSERTED);
    EXPECT_EQ(cx_param_store_put(named, &p2, 0, "a"), CX_TREE_REPLACED);
    EXPECT_EQ(cx_param_store_get(named, 0, "a"), &p2);
    EXPECT_EQ(cx_param_store_get(named, 0, nullptr), nullptr);

    CX_PARAM_STORE* positional = nullptr;
    ASSERT_EQ(cx_param_store_create(CX_PARAMS_POSITIONAL, &positional), 0);
    // A positional put returns 0 instead of an insert code; position 0 and the unset position 5
    // then read back as null.
    EXPECT_EQ(cx_param_store_put(positional, &p1, 1, nullptr), 0);
    EXPECT_EQ(cx_param_store_get(positional, 1, nullptr), &p1);
    EXPECT_EQ(cx_param_store_get(positional, 0, nullptr), nullptr);
    EXPECT_EQ(cx_param_store_get(positional, 5, nullptr), nullptr);
    // The largest unsigned position is refused with a bind failure.
    EXPECT_EQ(cx_param_store_put(positional, &p1, 0xFFFFFFFFu, nullptr), CX_RC_BIND_FAILURE);

    CX_PARAM_STORE* none = nullptr;
    // An unknown kind 7 still creates a store, but of kind none; its put returns 0 and its get of
    // the same key finds nothing.
    ASSERT_EQ(cx_param_store_create(7, &none), 0);
    EXPECT_EQ(none->kind, CX_PARAMS_NONE);
    EXPECT_EQ(cx_param_store_put(none, &p1, 1, "a"), 0);
    EXPECT_EQ(cx_param_store_get(none, 1, "a"), nullptr);

    for (CX_PARAM_STORE* store : {named, positional, none}) {
        cx_param_store_destroy(store);
    }
    EXPECT_EQ(cx_mem_report(false), before);
}

} // namespace
