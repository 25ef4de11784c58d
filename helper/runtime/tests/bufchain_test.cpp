/*
 * Drives the byte queue through adds, direct writes at its tail, fetches and consumes, and looks
 * into its chain of blocks to pin down their sizes, when the callback is queued and what a freed
 * block still holds. The free wrapper and the queueing counter record into file-level variables
 * shared between tests, so a test resets them before the part it measures. Blocks have to be
 * entered in the watch map while still chained, because the wrapper copies only those it finds
 * there.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <vector>
#include <random>
#include <string>

#include "runtime/bufchain.h"
#include "runtime/callback.h"
#include "runtime/memory.h"

// Measures from the block's own header to the end of its data area, so the header counts: a block
// made for 600 bytes gives 600 plus the header size.
static size_t granule_total(const bufchain_granule *g) {
    return size_t(g->bufmax - reinterpret_cast<const char *>(g));
}

// This binary links with --wrap for safefree: every block on its way back to
// the allocator passes through here, where the test can see what it still
// holds.
extern "C" void __real__Z8safefreePv(void *p);
static std::map<const void *, size_t> watched_blocks; // block -> size
static std::vector<std::string> released_contents;
extern "C" void __wrap__Z8safefreePv(void *p) {
    // The copy has to be taken before the real free, after which the bytes may no longer be read.
    // Erasing the entry makes an empty map mean that every watched block was freed, and keeps a
    // later block at a reused address from being recorded by mistake.
    auto it = watched_blocks.find(p);
    if (it != watched_blocks.end()) {
        released_contents.emplace_back(static_cast<const char *>(p), it->second);
        watched_blocks.erase(it);
    }
    __real__Z8safefreePv(p);
}

static int queued_count;
// Only counts the request; the callback itself never runs, so the tests need no event loop.
static void count_queue(IdempotentCallback *) { queued_count++; }

TEST(Bufchain, BlockSizes) {
    bufchain ch;
    bufchain_init(&ch);
    std::string big(600, 'a');
    bufchain_add(&ch, big.data(), big.size());
    ASSERT_NE(ch.head, nullptr);
    EXPECT_EQ(ch.head, ch.tail);
    // Data that does not fit in a 512-byte block with its header gets a block of exactly the
    // needed size.
    EXPECT_EQ(granule_total(ch.head), sizeof(bufchain_granule) + 600);
    bufchain_clear(&ch);
    EXPECT_EQ(ch.head, nullptr);
    EXPECT_EQ(ch.tail, nullptr);
    EXPECT_EQ(bufchain_size(&ch), 0u);

    bufchain_add(&ch, "0123456789", 10);
    EXPECT_EQ(granule_total(ch.head), 512u);
    std::string fill(500, 'b');
    bufchain_add(&ch, fill.data(), fill.size());
    ASSERT_NE(ch.head->next, nullptr);
    // The first block is filled to its end before a second is made. Were the header 40 bytes, the
    // 510 bytes would split into 472 and 38.
    EXPECT_EQ(size_t(ch.head->bufend - ch.head->bufpos), 512 - sizeof(bufchain_granule));
    EXPECT_EQ(granule_total(ch.tail), 512u);
    EXPECT_EQ(size_t(ch.tail->bufend - ch.tail->bufpos),
              510 - (512 - sizeof(bufchain_granule)));
    EXPECT_EQ(bufchain_size(&ch), 510u);
    bufchain_clear(&ch);
}

TEST(Bufchain, CallbackQueuedOncePerNonEmptyAdd) {
    bufchain ch;
    bufchain_init(&ch);
    IdempotentCallback ic{};
    bufchain_set_callback_inner(&ch, &ic, count_queue);
    queued_count = 0;
    bufchain_add(&ch, "x", 0);
    EXPECT_EQ(queued_count, 0);
    EXPECT_EQ(ch.head, nullptr);
    bufchain_add(&ch, "x", 1);
    // One add queues the callback once, however many bytes it brings.
    std::string big(2000, 'y');
    bufchain_add(&ch, big.data(), big.size());
    EXPECT_EQ(queued_count, 2);
    bufchain_clear(&ch);
}

TEST(Bufchain, UninitialisedCallbackStops) {
    bufchain ch;
    bufchain_init(&ch);
    IdempotentCallback ic{};
    ch.ic = &ic; // a callback without a queueing function
    // The death check runs its statement in a child process, so this process's queue is still
    // empty afterwards.
    EXPECT_DEATH(bufchain_add(&ch, "x", 1), "bufchain callback used while uninitialised");
    ch.ic = nullptr;
    bufchain_clear(&ch);
}

TEST(Bufchain, ConsumeAndFetchEdges) {
    bufchain ch;
    bufchain_init(&ch);
    std::string a(600, 'a'), b(50, 'b');
    bufchain_add(&ch, a.data(), a.size()); // exactly one block
    bufchain_add(&ch, b.data(), b.size()); // a second block
    // Using up the first block exactly must move the head on, so that the prefix starts in the
    // second block.
    bufchain_consume(&ch, 600);
    ptrlen pl = bufchain_prefix(&ch);
    EXPECT_EQ(std::string(static_cast<const char *>(pl.ptr), pl.len), b);

    char buf[100];
    memset(buf, '#', sizeof(buf));
    // Asking for 51 of 50 bytes is refused as a whole: nothing is copied, as the untouched '#'
    // shows, and nothing is consumed.
    EXPECT_FALSE(bufchain_try_fetch(&ch, buf, 51));
    EXPECT_EQ(buf[0], '#');
    EXPECT_TRUE(bufchain_try_fetch(&ch, buf, 0));
    EXPECT_FALSE(bufchain_try_consume(&ch, 51));
    EXPECT_FALSE(bufchain_try_fetch_consume(&ch, buf, 51));
    EXPECT_EQ(bufchain_size(&ch), 50u);
    // This variant takes what there is instead of refusing: 50 of the 100 asked for, then 0 from
    // the empty queue.
    EXPECT_EQ(bufchain_fetch_consume_up_to(&ch, buf, 100), 50u);
    EXPECT_EQ(bufchain_fetch_consume_up_to(&ch, buf, 100), 0u);
    EXPECT_EQ(ch.head, nullptr);
    EXPECT_EQ(ch.tail, nullptr);
    EXPECT_DEATH(bufchain_consume(&ch, 1), "");
    EXPECT_DEATH(bufchain_prefix(&ch), "");
}

// A random mix of adds, fetches and consumes against a byte deque.
TEST(Bufchain, MatchesModel) {
    // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    bufchain ch;
    bufchain_init(&ch);
    std::deque<char> model;
    std::string scratch;
    for (int step = 0; step < 20000; step++) {
        // Half the steps add and half remove; as a removal takes half the contents on average, the
        // queue does not grow without limit.
        int op = int(rng() % 4);
        if (op <= 1) {
            size_t n = rng() % (rng() % 8 == 0 ? 3000 : 60);
            scratch.resize(n);
            for (char &c : scratch)
                c = static_cast<char>(rng());
            bufchain_add(&ch, scratch.data(), n);
            model.insert(model.end(), scratch.begin(), scratch.end());
        } else {
            // The range includes the full size, so some steps drain the queue completely, and n
            // never exceeds what the model holds.
            size_t n = model.empty() ? 0 : rng() % (model.size() + 1);
            scratch.resize(n);
            if (op == 2) {
                bufchain_fetch_consume(&ch, scratch.data(), n);
            } else {
                bufchain_fetch(&ch, scratch.data(), n);
                bufchain_consume(&ch, n);
            }
            ASSERT_TRUE(std::equal(scratch.begin(), scratch.end(), model.begin()));
            model.erase(model.begin(), model.begin() + long(n));
        }
        ASSERT_EQ(bufchain_size(&ch), model.size());
        // No empty block may linger: the head is null exactly when no bytes are queued.
        ASSERT_EQ(ch.head == nullptr, model.empty());
    }
    bufchain_clear(&ch);
}

// Queued bytes can be typed passwords: a block is wiped whole, data area
// included, before it is freed, whether it is used up or cleared away.
TEST(Bufchain, ReleasedBlocksAreWipedWhole) {
    const std::string secret = "hunter2-typed-password";
    for (bool by_clear : {false, true}) {
        SCOPED_TRACE(by_clear ? "clear" : "consume");
        bufchain ch;
        bufchain_init(&ch);
        std::string text;
        while (text.size() < 1500)
            text += secret;
        bufchain_add(&ch, text.data(), text.size());
        watched_blocks.clear();
        released_contents.clear();
        for (bufchain_granule *g = ch.head; g; g = g->next)
            watched_blocks[g] = granule_total(g);
        // Saved now because the wrapper shrinks the map as blocks are freed.
        const size_t blocks = watched_blocks.size();
        ASSERT_GE(blocks, 1u);
        if (by_clear) {
            // Moves the read position past the block's start; the wipe must still cover the bytes
            // already read.
            bufchain_consume(&ch, 5); // a partly read head block
            bufchain_clear(&ch);
        } else {
            std::string out(text.size(), '\0');
            bufchain_fetch_consume(&ch, out.data(), out.size());
            EXPECT_EQ(out, text);
        }
        EXPECT_TRUE(watched_blocks.empty()) << "a block was not freed";
        ASSERT_EQ(released_contents.size(), blocks);
        for (const std::string &block : released_contents)
            EXPECT_EQ(block, std::string(block.size(), '\0'));
    }
}

// A reader filling the queue itself: room is reused while the last block
// has enough, a new block is made when it lacks it, committed bytes read
// back in order and wake the callback, and a block only partly filled is
// still wiped over every byte it held.
TEST(Bufchain, TailRoomAndCommit) {
    bufchain ch;
    bufchain_init(&ch);
    IdempotentCallback ic{};
    bufchain_set_callback_inner(&ch, &ic, count_queue);
    queued_count = 0;

    size_t room = 0;
    // Asks for at least 100 bytes and preferably 1000; with no block yet, a new one offers the
    // full 1000. The room counts as queued data only once committed.
    char *p = bufchain_tail_room(&ch, 100, 1000, &room);
    EXPECT_EQ(room, 1000u);
    EXPECT_EQ(bufchain_size(&ch), 0u);
    bufchain_commit(&ch, 0);
    EXPECT_EQ(queued_count, 0);
    memcpy(p, "first-", 6);
    bufchain_commit(&ch, 6);
    EXPECT_EQ(queued_count, 1);
    EXPECT_EQ(bufchain_size(&ch), 6u);

    char *q = bufchain_tail_room(&ch, 100, 1000, &room);
    EXPECT_EQ(q, p + 6) << "the last block had room";
    // 1000 less the 6 committed bytes.
    EXPECT_EQ(room, 994u);
    std::string fill(990, 'f');
    memcpy(q, fill.data(), fill.size());
    bufchain_commit(&ch, fill.size());

    char *r = bufchain_tail_room(&ch, 100, 50, &room); // 4 left: a new block
    EXPECT_EQ(room, 100u) << "at least the minimum";
    ASSERT_NE(ch.head, ch.tail);
    EXPECT_EQ(r, ch.tail->bufpos);
    memcpy(r, "last", 4);
    bufchain_commit(&ch, 4);
    // 4 of the 100 bytes are used, so 96 is the most that could still be committed.
    EXPECT_DEATH(bufchain_commit(&ch, 97), "");

    bufchain_add(&ch, "+add", 4); // an add goes on after the committed bytes
    std::string out(bufchain_size(&ch), '\0');
    bufchain_fetch(&ch, out.data(), out.size());
    EXPECT_EQ(out, "first-" + fill + "last+add");

    watched_blocks.clear();
    released_contents.clear();
    std::map<const void *, size_t> used;
    // Watched only up to the end of the data, since the room beyond it was never written here and
    // its contents prove nothing. The second map keeps the count after the wrapper has emptied the
    // first.
    for (bufchain_granule *g = ch.head; g; g = g->next)
        watched_blocks[g] = used[g] = size_t(g->bufend - reinterpret_cast<char *>(g));
    bufchain_consume(&ch, 3);
    bufchain_clear(&ch);
    ASSERT_EQ(released_contents.size(), used.size());
    for (const std::string &block : released_contents)
        EXPECT_EQ(block, std::string(block.size(), '\0'));
}
