/*
 * Maps C-string keys to caller pointers through a fixed array of buckets. A key's bucket is its
 * hash modulo CX_TREEMAP_BUCKETS, and each bucket is a red-black tree ordered by strcmp. Keys and
 * params are stored as pointers, so they must outlive the map, and releasing the map frees only
 * its nodes and itself. A tree starts as one black node with no param, which stands for empty and
 * is filled by the first insert. The parameter store on top holds either a positional list or a
 * named treemap, chosen once at creation.
 */
#include "caldrix/core/TreeMap.h"

#include "caldrix/core/CoreLog.h"
#include "caldrix/core/caldrix_core.h"

#include <cstring>

namespace {

int compareKeys(const char* a, const char* b)
{
    return std::strcmp(a, b);   // strcmp compares as unsigned characters
}

// Returns the node holding key, or null. lastParent is left at the last node passed, where a new
// key would attach; it is written only when the walk moves past a node.
CX_RBTREE_NODE* walk(CX_RBTREE_NODE* node, const char* key, CX_RBTREE_NODE** lastParent)
{
    while (node) {
        int order = compareKeys(key, node->key);
        if (order == 0) {
            return node;
        }
        *lastParent = node;
        node = order < 0 ? node->left : node->right;
    }
    return nullptr;
}

} // namespace

extern "C" {

CX_RBTREE_NODE* rbtree_new_node(void) { return static_cast<CX_RBTREE_NODE*>(CX_CALLOC(1, sizeof(CX_RBTREE_NODE))); }

// The returned root has no param, which rbtree_insert and rbtree_find read as an empty tree.
CX_RBTREE_NODE* rbtree_init(void)
{
    CX_RBTREE_NODE* root = rbtree_new_node();
    if (!root) {
        CX_LOG_ERROR("rbtree_init : failed to allocate memory\n");
        return nullptr;
    }
    root->color = CX_RB_BLACK;
    return root;
}

// A null child counts as black, as red-black rules need for missing leaves.
int32_t rbtree_color_of(const CX_RBTREE_NODE* node) { return node ? node->color : CX_RB_BLACK; }

void rbtree_paint(CX_RBTREE_NODE* node, int32_t color)
{
    if (node) {
        node->color = color;
    }
}

// The root counts as a left child.
bool rbtree_is_left(const CX_RBTREE_NODE* node) { return !node->parent || node->parent->left == node; }

CX_RBTREE_NODE* rbtree_uncle_of(const CX_RBTREE_NODE* node)
{
    const CX_RBTREE_NODE* parent = node ? node->parent : nullptr;
    if (!parent || !parent->parent) {
        return nullptr;
    }
    return rbtree_is_left(parent) ? parent->parent->right : parent->parent->left;
}

// Puts replacement in old's place under old's parent, or as the root. old's own parent link is
// left for the caller to set.
static void replaceChild(CX_RBTREE_NODE** root, CX_RBTREE_NODE* old, CX_RBTREE_NODE* replacement)
{
    replacement->parent = old->parent;
    if (!old->parent) {
        *root = replacement;
    } else if (old->parent->left == old) {
        old->parent->left = replacement;
    } else {
        old->parent->right = replacement;
    }
}

// Requires a right child. That child takes node's place, and its left subtree becomes node's right
// subtree.
void rbtree_rotate_left(CX_RBTREE_NODE** root, CX_RBTREE_NODE* node)
{
    CX_RBTREE_NODE* pivot = node->right;
    node->right = pivot->left;
    if (pivot->left) {
        pivot->left->parent = node;
    }
    replaceChild(root, node, pivot);
    pivot->left = node;
    node->parent = pivot;
}

void rbtree_rotate_right(CX_RBTREE_NODE** root, CX_RBTREE_NODE* node)
{
    CX_RBTREE_NODE* pivot = node->left;
    node->left = pivot->right;
    if (pivot->right) {
        pivot->right->parent = node;
    }
    replaceChild(root, node, pivot);
    pivot->right = node;
    node->parent = pivot;
}

// Restores the red-black rules after node is inserted red. A red uncle means a recolour and moving
// up to the grandparent. Otherwise a node on the inner side is first rotated outward, then the
// grandparent is rotated the other way. Returns 1 for a null node, else 0.
int rbtree_Fix_tree(CX_RBTREE_NODE** root, CX_RBTREE_NODE* node)
{
    if (!node) {
        CX_LOG_DEBUG("rbtree_Fix_tree: tree passed is NULL\n");
        return 1;
    }
    while (node != *root && rbtree_color_of(node->parent) == CX_RB_RED) {
        CX_RBTREE_NODE* parent = node->parent;
        CX_RBTREE_NODE* grandparent = parent->parent;   // a red parent is never the root
        CX_RBTREE_NODE* uncle = rbtree_uncle_of(node);
        if (rbtree_color_of(uncle) == CX_RB_RED) {
            rbtree_paint(parent, CX_RB_BLACK);
            rbtree_paint(uncle, CX_RB_BLACK);
            rbtree_paint(grandparent, CX_RB_RED);
            node = grandparent;
            continue;
        }
        bool parentIsLeft = rbtree_is_left(parent);
        if (parentIsLeft && node == parent->right) {
            rbtree_rotate_left(root, parent);
            node = parent;
        } else if (!parentIsLeft && node == parent->left) {
            rbtree_rotate_right(root, parent);
            node = parent;
        }
        rbtree_paint(node->parent, CX_RB_BLACK);
        rbtree_paint(grandparent, CX_RB_RED);
        if (parentIsLeft) {
            rbtree_rotate_right(root, grandparent);
        } else {
            rbtree_rotate_left(root, grandparent);
        }
    }
    rbtree_paint(*root, CX_RB_BLACK);
    return 0;
}

// A key already present keeps its node and gets the new param and key pointer (CX_TREE_REPLACED),
// so the tree never holds duplicates.
int rbtree_insert(CX_RBTREE_NODE** root, void* param, const char* key)
{
    if (!root || !*root || !param || !key) {
        return CX_TREE_FAILED;
    }
    if (!(*root)->param) {
        (*root)->param = param;
        (*root)->key = key;
        return CX_TREE_INSERTED;
    }
    CX_RBTREE_NODE* parent = nullptr;
    if (CX_RBTREE_NODE* same = walk(*root, key, &parent)) {
        CX_LOG_DEBUG("rbtree_insert: Duplicate param found, Overwrite\n");
        same->param = param;
        same->key = key;
        return CX_TREE_REPLACED;
    }
    CX_RBTREE_NODE* node = rbtree_new_node();
    if (!node) {
        CX_LOG_ERROR("rbtree_insert : Not able to allocate new rbtree node \n");
        return CX_TREE_FAILED;
    }
    node->key = key;
    node->param = param;
    // parent is non-null here: the root holds a param, so walk passed at least the root before
    // stopping.
    node->parent = parent;
    node->color = CX_RB_RED;
    (compareKeys(key, parent->key) < 0 ? parent->left : parent->right) = node;
    rbtree_Fix_tree(root, node);
    return CX_TREE_INSERTED;
}

// Null for an empty tree, a null key or a key not present.
void* rbtree_find(const CX_RBTREE_NODE* root, const char* key)
{
    if (!root || !root->param || !key) {
        return nullptr;
    }
    CX_RBTREE_NODE* parent = nullptr;
    CX_RBTREE_NODE* node = walk(const_cast<CX_RBTREE_NODE*>(root), key, &parent);
    return node ? node->param : nullptr;
}

// Frees children before the node. Recursion depth is the tree height.
void rbtree_release(CX_RBTREE_NODE* root)
{
    if (!root) {
        return;
    }
    rbtree_release(root->left);
    rbtree_release(root->right);
    CX_FREE(root);
}

// Each byte is taken as signed char, so bytes above 0x7F add wrapped large values. For "ab": 97,
// then 97 * 31 + 98 = 3105.
uint32_t cx_treemap_hash(const char* key)
{
    uint32_t h = 0;
    for (const char* p = key; *p; ++p) {
        h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    }
    return h;
}

uint32_t cx_treemap_slot_of(const char* key) { return cx_treemap_hash(key) % CX_TREEMAP_BUCKETS; }

CX_TREEMAP* cx_treemap_init(void)
{
    auto* map = static_cast<CX_TREEMAP*>(CX_CALLOC(1, sizeof(CX_TREEMAP)));
    if (!map) {
        CX_LOG_ERROR("cx_treemap_init: Memory Allocation failed\n");
    }
    return map;
}

// The tree for a bucket is made on first use. cx_treemap_get always hashes the key, so a
// caller-chosen bucket other than cx_treemap_slot_of(key) can be reached only through
// cx_treemap_extract_node.
int cx_treemap_set_at(uint32_t bucket, CX_TREEMAP* map, void* param, const char* key)
{
    if (!map || !param || !key || bucket >= CX_TREEMAP_BUCKETS) {
        CX_LOG_ERROR("cx_treemap_set: Tree Map || Param || key passed is NULL\n");
        return CX_TREE_FAILED;
    }
    CX_RBTREE_NODE*& tree = map->buckets[bucket];
    if (!tree && !(tree = rbtree_init())) {
        return CX_TREE_FAILED;
    }
    return rbtree_insert(&tree, param, key);
}

int cx_treemap_set(CX_TREEMAP* map, void* param, const char* key)
{
    // A null key goes to bucket 0 only to reach the argument check, which fails.
    return cx_treemap_set_at(key ? cx_treemap_slot_of(key) : 0, map, param, key);
}

void* cx_treemap_get(CX_TREEMAP* map, const char* key)
{
    if (!map || !key) {
        return nullptr;
    }
    void* param = rbtree_find(map->buckets[cx_treemap_slot_of(key)], key);
    if (!param) {
        CX_LOG_DEBUG("cx_treemap_get: param returned is NULL\n");
    }
    return param;
}

// A lookup in the given bucket that leaves the tree unchanged. It returns 0 when found, and *param
// stays null otherwise.
int cx_treemap_extract_node(CX_TREEMAP* map, uint32_t bucket, const char* key, void** param)
{
    if (param) {
        *param = nullptr;
    }
    if (!map) {
        CX_LOG_DEBUG("cx_treemap_extract_node: tree_map passed is NULL");
        return CX_TREE_FAILED;
    }
    void* found = bucket < CX_TREEMAP_BUCKETS ? rbtree_find(map->buckets[bucket], key) : nullptr;
    if (!found) {
        CX_LOG_DEBUG("cx_treemap_extract_node: Node not found");
        return CX_TREE_NOT_FOUND;
    }
    if (param) {
        *param = found;
    }
    return 0;
}

// Params and keys are not freed, only nodes and the map.
void cx_treemap_deallocate(CX_TREEMAP* map)
{
    if (!map) {
        CX_LOG_DEBUG("cx_treemap_deallocate: treemap is NULL\n");
        return;
    }
    for (CX_RBTREE_NODE*& tree : map->buckets) {
        rbtree_release(tree);
        tree = nullptr;
    }
    CX_FREE(map);
}

// An unknown kind becomes CX_PARAMS_NONE with no container. Failure to make a container frees the
// store and returns CX_RC_OUT_OF_MEMORY.
int cx_param_store_create(int32_t kind, CX_PARAM_STORE** store)
{
    *store = static_cast<CX_PARAM_STORE*>(CX_CALLOC(1, sizeof(CX_PARAM_STORE)));
    if (!*store) {
        return CX_RC_OUT_OF_MEMORY;
    }
    if (kind == CX_PARAMS_POSITIONAL) {
        (*store)->container = cx_list_create();
    } else if (kind == CX_PARAMS_NAMED) {
        (*store)->container = cx_treemap_init();
    } else {
        kind = CX_PARAMS_NONE;
    }
    (*store)->kind = kind;
    if (kind != CX_PARAMS_NONE && !(*store)->container) {
        CX_FREE(*store);
        *store = nullptr;
        return CX_RC_OUT_OF_MEMORY;
    }
    return CX_RC_OK;
}

int cx_param_store_put(CX_PARAM_STORE* store, void* param, uint32_t index, const char* name)
{
    if (!store) {
        return CX_TREE_FAILED;
    }
    switch (store->kind) {
    case CX_PARAMS_POSITIONAL:
        return cx_list_put(static_cast<CX_PTR_LIST*>(store->container), param, index);
    case CX_PARAMS_NAMED:
        return cx_treemap_set(static_cast<CX_TREEMAP*>(store->container), param, name);
    // A store of kind NONE accepts puts and stores nothing.
    default:
        return CX_RC_OK;
    }
}

void* cx_param_store_get(CX_PARAM_STORE* store, uint32_t index, const char* name)
{
    if (!store) {
        return nullptr;
    }
    switch (store->kind) {
    case CX_PARAMS_POSITIONAL:
        // Positional indexes start at 1, so 0 is rejected.
        if (index == 0) {
            CX_LOG_ERROR("cx_param_store_get: Invalid index for POSITIONAL Params\n");
            return nullptr;
        }
        return cx_list_get(static_cast<CX_PTR_LIST*>(store->container), index);
    case CX_PARAMS_NAMED:
        if (!name) {
            CX_LOG_ERROR("cx_param_store_get: Key NULL for named params \n");
            return nullptr;
        }
        return cx_treemap_get(static_cast<CX_TREEMAP*>(store->container), name);
    default:
        return nullptr;
    }
}

// Frees the container by its kind, then the store; the stored params are not freed.
void cx_param_store_destroy(CX_PARAM_STORE* store)
{
    if (!store) {
        return;
    }
    if (store->kind == CX_PARAMS_POSITIONAL) {
        cx_list_destroy(static_cast<CX_PTR_LIST*>(store->container));
    } else if (store->kind == CX_PARAMS_NAMED) {
        cx_treemap_deallocate(static_cast<CX_TREEMAP*>(store->container));
    }
    CX_FREE(store);
}
}
