/*
 * Checks the process-wide pool of curl handles. getSubPool keys sub-pools by scheme, user, host,
 * port and the revocation switches, while path, query and fragment are ignored. Each sub-pool
 * lends handles with newCurlDesc and takes them back with freeCurlDesc, reusing the last one
 * returned and keeping no more than kMaxIdleHandles idle. The pool is a singleton, so each test
 * uses its own authority to keep idle counts from other tests out.
 */
#include "Platform/http/CurlDescPool.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using cx::CurlDescPool;
using cx::CXURL;
using cx::OcspSwitches;

TEST(CurlDescPool, EndPointsSplitBySchemeAuthorityAndRevocationSwitches)
{
    CurlDescPool& pool = CurlDescPool::getInstance();
    auto* base = &pool.getSubPool(CXURL::parse("https://h:443/a?x=1"), OcspSwitches{});
    // Path, query and fragment differ from the first lookup, yet the same sub-pool comes back.
    EXPECT_EQ(&pool.getSubPool(CXURL::parse("https://h:443/b/c?y=2#f"), OcspSwitches{}), base);
    const char* others[] = {"http://h:443/a", "https://u@h:443/a", "https://g:443/a", "https://h:444/a"};
    std::set<void*> seen{base};
    for (const char* url : others)
        EXPECT_TRUE(seen.insert(&pool.getSubPool(CXURL::parse(url), OcspSwitches{})).second) << url;
    const OcspSwitches off{false, false}, failOpen{true, true};
    // Different switch values split the same URL into separate sub-pools.
    EXPECT_TRUE(seen.insert(&pool.getSubPool(CXURL::parse("https://h:443/a"), off)).second);
    EXPECT_TRUE(seen.insert(&pool.getSubPool(CXURL::parse("https://h:443/a"), failOpen)).second);
    // The end point keeps only scheme, host and port.
    EXPECT_EQ(base->endPoint(), "https://h:443");
}

TEST(CurlDescPool, LendsTheHandleGivenBackLast)
{
    CurlDescPool::SubPool& sub = CurlDescPool::getInstance().getSubPool(CXURL::parse("https://lifo:1"), {});
    std::unique_ptr<cx::CurlDesc> a, b;
    sub.newCurlDesc(a);
    sub.newCurlDesc(b);
    ASSERT_NE(a.get(), b.get());
    cx::CurlDesc* last = b.get();
    sub.freeCurlDesc(a);
    sub.freeCurlDesc(b);
    EXPECT_EQ(sub.idleCount(), 2u);
    // freeCurlDesc takes the handle and empties the holder.
    EXPECT_EQ(a, nullptr);
    std::unique_ptr<cx::CurlDesc> c;
    sub.newCurlDesc(c);
    // Idle handles are lent last in, first out: b went back last and is lent first.
    EXPECT_EQ(c.get(), last);
    // A holder that already has a handle keeps it, and the queue is untouched.
    sub.newCurlDesc(c);
    EXPECT_EQ(c.get(), last);
    EXPECT_EQ(sub.idleCount(), 1u);
    std::unique_ptr<cx::CurlDesc> empty;
    // Freeing an empty holder adds nothing to the idle queue.
    sub.freeCurlDesc(empty);
    EXPECT_EQ(sub.idleCount(), 1u);
}

TEST(CurlDescPool, IdleHandlesAreCapped)
{
    CurlDescPool::SubPool& sub = CurlDescPool::getInstance().getSubPool(CXURL::parse("https://burst:1"), {});
    std::vector<std::unique_ptr<cx::CurlDesc>> borrowed(40);
    for (auto& desc : borrowed)
        sub.newCurlDesc(desc);
    for (auto& desc : borrowed)
        sub.freeCurlDesc(desc);
    // All 40 handles are returned, but the idle count stops at the cap instead of reaching 40.
    EXPECT_EQ(sub.idleCount(), CurlDescPool::SubPool::kMaxIdleHandles);
}

TEST(CurlDescPool, UnknownLockKindsNeitherThrowNorLock)
{
    CurlDescPool& pool = CurlDescPool::getInstance();
    // The pool is passed as the user pointer that curl hands back to these callbacks; cookie data
    // is not a kind the pool locks.
    CurlDescPool::curlShareLock(nullptr, CURL_LOCK_DATA_COOKIE, CURL_LOCK_ACCESS_SINGLE, &pool);
    CurlDescPool::curlShareUnlock(nullptr, CURL_LOCK_DATA_COOKIE, &pool);
    // A real kind locks and unlocks.
    CurlDescPool::curlShareLock(nullptr, CURL_LOCK_DATA_DNS, CURL_LOCK_ACCESS_SINGLE, &pool);
    CurlDescPool::curlShareUnlock(nullptr, CURL_LOCK_DATA_DNS, &pool);
}

} // namespace
