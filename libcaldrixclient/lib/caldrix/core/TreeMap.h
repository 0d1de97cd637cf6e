/*
 * The named store's table is a fixed array of tree roots, one per bucket, where each node carries
 * its color, the caller's parameter pointer, its key, and parent and child links. The red-black
 * helpers read a node's color, uncle and side and rotate around it, taking the root by address
 * where rebalancing can change it. Insert and extract report their outcome with the CX_TREE_*
 * codes.
 */
#pragma once
// Bound-parameter stores: positional (a pointer list by parameter number) or named (a hashed
// table of red-black trees keyed by name). None of them owns what it stores.

#include "caldrix/core/Memory.h"

#include <cstdint>

extern "C" {

enum { CX_RB_RED = 0, CX_RB_BLACK = 1 };

struct CX_RBTREE_NODE {
    int32_t color;
    void* param;
    const char* key;
    CX_RBTREE_NODE* left;
    CX_RBTREE_NODE* right;
    CX_RBTREE_NODE* parent;
};

// Fixed at compile time: every CX_TREEMAP embeds 1000 root pointers, 8000 bytes with 8-byte
// pointers, however few names are bound.
constexpr uint32_t CX_TREEMAP_BUCKETS = 1000;

struct CX_TREEMAP {
    CX_RBTREE_NODE* buckets[CX_TREEMAP_BUCKETS];
};

/// Insert results.
enum { CX_TREE_INSERTED = 0, CX_TREE_FAILED = 1, CX_TREE_NOT_FOUND = 3, CX_TREE_REPLACED = 4 };

CX_RBTREE_NODE* rbtree_init(void);
CX_RBTREE_NODE* rbtree_new_node(void);
int rbtree_insert(CX_RBTREE_NODE** root, void* param, const char* key);
int rbtree_Fix_tree(CX_RBTREE_NODE** root, CX_RBTREE_NODE* node);
void* rbtree_find(const CX_RBTREE_NODE* root, const char* key);
void rbtree_release(CX_RBTREE_NODE* root);
int32_t rbtree_color_of(const CX_RBTREE_NODE* node);
void rbtree_paint(CX_RBTREE_NODE* node, int32_t color);
CX_RBTREE_NODE* rbtree_uncle_of(const CX_RBTREE_NODE* node);
bool rbtree_is_left(const CX_RBTREE_NODE* node);
// Rotations take the root by address because rotating at the root makes another node the root.
void rbtree_rotate_left(CX_RBTREE_NODE** root, CX_RBTREE_NODE* node);
void rbtree_rotate_right(CX_RBTREE_NODE** root, CX_RBTREE_NODE* node);

CX_TREEMAP* cx_treemap_init(void);
int cx_treemap_set(CX_TREEMAP* map, void* param, const char* key);
int cx_treemap_set_at(uint32_t bucket, CX_TREEMAP* map, void* param, const char* key);
void* cx_treemap_get(CX_TREEMAP* map, const char* key);
int cx_treemap_extract_node(CX_TREEMAP* map, uint32_t bucket, const char* key, void** param);
void cx_treemap_deallocate(CX_TREEMAP* map);
uint32_t cx_treemap_hash(const char* key);
uint32_t cx_treemap_slot_of(const char* key);

enum { CX_PARAMS_NONE = 0, CX_PARAMS_POSITIONAL = 1, CX_PARAMS_NAMED = 2 };

struct CX_PARAM_STORE {
    int32_t kind;
    void* container;
};

/// 0, or CX_RC_OUT_OF_MEMORY (the out store is then null).
int cx_param_store_create(int32_t kind, CX_PARAM_STORE** store);
int cx_param_store_put(CX_PARAM_STORE* store, void* param, uint32_t index, const char* name);
void* cx_param_store_get(CX_PARAM_STORE* store, uint32_t index, const char* name);
void cx_param_store_destroy(CX_PARAM_STORE* store);
}
